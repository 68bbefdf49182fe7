-- The sample processes. Expects @out (directory of the written file), @corphost
-- (host:port of the corporate database), @smtphost, @smtpport (the SMTP server) and
-- @maildomain (the domain of its mailboxes) to be set by the caller.

-- The corporate database, as the administrator's connection set-up writes it.
update WF_SETTINGS set VAL = 'MySQL' where SECTION = 'CONNECTIONS' and IDENTIFIER = 'CORPTYPE';
update WF_SETTINGS set VAL = @corphost where SECTION = 'CONNECTIONS' and IDENTIFIER = 'CORPHOST';
update WF_SETTINGS set VAL = 'vlt_wfdemo_corp' where SECTION = 'CONNECTIONS' and IDENTIFIER = 'CORPNAME';
update WF_SETTINGS set VAL = 'vltdemo' where SECTION = 'CONNECTIONS' and IDENTIFIER = 'CORPUSERID';
-- 'Demo-Pass-4711' scrambled with the built-in scrambler constants.
update WF_SETTINGS set VAL = 'WAifoJ5jrK7yXEltjVK' where SECTION = 'CONNECTIONS' and IDENTIFIER = 'CORPPASSWORD';

-- The SMTP server, as the connection set-up writes it.
update WF_SETTINGS set VAL = @smtphost where SECTION = 'CONNECTIONS' and IDENTIFIER = 'EMAILSERVER';
update WF_SETTINGS set VAL = @smtpport where SECTION = 'CONNECTIONS' and IDENTIFIER = 'EMAILPORT';
update WF_SETTINGS set VAL = concat('Veltara Workflow <workflow@', @maildomain, '>')
  where SECTION = 'CONNECTIONS' and IDENTIFIER = 'EMAILDEFAULT';

-- The e-mail template of the review request; its subject keeps its placeholder.
insert into WF_EMAIL_HDR (EMAIL_ID, EMAIL_NAME, EMAIL_SUBJECT, EMAIL_BODY, EMAIL_CONTENT) values
  ('REV', 'Review request', 'Order :ID needs a review',
   'Dear approver,\r\n\r\norder :ID of :CUST over :AMT waits for your review.\r\nPlease reply with Yes or No on the first line.',
   'text/plain');

-- Business table of the workflow database, written by SQL nodes.
create table ORDER_AUDIT (
  ORDER_ID int not null,
  CUSTOMER varchar(80) not null,
  AMOUNT decimal(10,2) not null,
  NOTE varchar(40) not null
);

-- SQL functions: look-ups in the corporate database.
insert into WF_SQL_HDR (SQL_ID, SQL_NAME, SQL_SOURCE, `SQL`) values
  ('ORDER_AMOUNT', 'Amount of an order', 'Orders', 'select AMOUNT from ORDERS where ID = :ORDER'),
  ('CUSTOMER_NAME', 'Customer of an order', 'Orders',
   'select c.NAME from ORDERS o join CUSTOMER c on c.ID = o.CUSTOMER_ID where o.ID = :ORDER');

-- OrderApproval (order id): register the order, size it, let large orders be reviewed
-- by the Review process (synchronous), then write a shipping line and finish.
insert into WF_PROCESS (PROCESS, PARMS, DESCRIPTION, START_NODE, LOOP_MODE) values
  ('OrderApproval', 'OrderId;', 'Approve and ship an order', 'Start', 1);
insert into WF_PROCESS_NODE (PROCESS, NODE, NODE_DESC, NODE_TYPE, END_PROCESS, ASYNC_OR_SYNC,
                             CREATE_OR_APPEND, VAL) values
  ('OrderApproval', 'Start', 'Order received', 'Message', 'N', 'A', 'A', ''),
  ('OrderApproval', 'SQL1', 'Register the order', 'SQL', 'N', 'A', 'A',
   'insert into ORDER_AUDIT values (:ID, :CUST, :AMT, ''registered'')'),
  ('OrderApproval', 'SQL2', 'Size of the order', 'SQL', 'N', 'A', 'A',
   'select case when :AMT > 1000 then ''Large'' else ''Small'' end'),
  ('OrderApproval', 'Decision1', 'Large orders are reviewed', 'Decision', 'N', 'A', 'A',
   'variable.SQL2:SubProcess1=Large;File1=Small;'),
  ('OrderApproval', 'SubProcess1', 'Review', 'SubProcess', 'N', 'S', 'A', 'Review:OrderId=OrderId;'),
  ('OrderApproval', 'File1', 'Shipping note', 'File', 'N', 'A', 'A',
   concat(@out, '/shipping.txt;Order :ID for :CUST ships now (:SIZE order, amount :AMT).')),
  ('OrderApproval', 'Done', 'Finished', 'Message', 'Y', 'A', 'A', '');
insert into WF_PROCESS_SEQ (PROCESS, NODE, NEXT_NODE) values
  ('OrderApproval', 'Start', 'SQL1'),
  ('OrderApproval', 'SQL1', 'SQL2'),
  ('OrderApproval', 'SQL2', 'Decision1'),
  ('OrderApproval', 'Decision1', 'SubProcess1'),
  ('OrderApproval', 'Decision1', 'File1'),
  ('OrderApproval', 'SubProcess1', 'File1'),
  ('OrderApproval', 'File1', 'Done'),
  ('OrderApproval', 'Done', '');
insert into WF_PROCESS_BIND (PROCESS, NODE, BIND_ID, BIND_VAL) values
  ('OrderApproval', 'SQL1', ':ID', 'parameter.4 (OrderId)'),
  ('OrderApproval', 'SQL1', ':CUST', 'function.CUSTOMER_NAME(4)'),
  ('OrderApproval', 'SQL1', ':AMT', 'function.ORDER_AMOUNT(4)'),
  ('OrderApproval', 'SQL2', ':AMT', 'function.ORDER_AMOUNT(4)'),
  ('OrderApproval', 'File1', ':ID', 'parameter.4 (OrderId)'),
  ('OrderApproval', 'File1', ':CUST', 'function.CUSTOMER_NAME(4)'),
  ('OrderApproval', 'File1', ':AMT', 'function.ORDER_AMOUNT(4)'),
  ('OrderApproval', 'File1', ':SIZE', 'variable.SQL2');

-- Review (order id): mark the order reviewed, ask the approver by e-mail (with a copy to
-- the reviewers the corporate database lists) and complete, which lets the parent go on.
insert into WF_PROCESS (PROCESS, PARMS, DESCRIPTION, START_NODE, LOOP_MODE) values
  ('Review', 'OrderId;', 'Review a large order', 'SQL1', 1);
insert into WF_PROCESS_NODE (PROCESS, NODE, NODE_DESC, NODE_TYPE, END_PROCESS, ASYNC_OR_SYNC,
                             CREATE_OR_APPEND, VAL) values
  ('Review', 'SQL1', 'Mark reviewed', 'SQL', 'N', 'A', 'A',
   'update ORDER_AUDIT set NOTE = ''reviewed'' where ORDER_ID = :ID'),
  ('Review', 'Email1', 'Ask the approver', 'Email', 'N', 'A', 'A',
   concat('REV:Order Approver <approver@', @maildomain, '>;',
          'select EMAIL from REVIEWER where AREA = ''Orders'';')),
  ('Review', 'Approved', 'Approved', 'Message', 'Y', 'A', 'A', '');
insert into WF_PROCESS_SEQ (PROCESS, NODE, NEXT_NODE) values
  ('Review', 'SQL1', 'Email1'),
  ('Review', 'Email1', 'Approved'),
  ('Review', 'Approved', '');
insert into WF_PROCESS_BIND (PROCESS, NODE, BIND_ID, BIND_VAL) values
  ('Review', 'SQL1', ':ID', 'parameter.4 (OrderId)'),
  ('Review', 'Email1', ':ID', 'parameter.4 (OrderId)'),
  ('Review', 'Email1', ':CUST', 'function.CUSTOMER_NAME(4)'),
  ('Review', 'Email1', ':AMT', 'function.ORDER_AMOUNT(4)');
