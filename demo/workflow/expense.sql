-- The expense-approval process and everything it needs. Expects @out (directory of the
-- written files), @corphost (host:port of the corporate database), @smtphost, @smtpport,
-- @pophost (host:port), @poppassword (scrambled), @cafile and @maildomain to be set by
-- the caller.

-- The corporate database, as the administrator's connection set-up writes it.
update WF_SETTINGS set VAL = 'MySQL' where SECTION = 'CONNECTIONS' and IDENTIFIER = 'CORPTYPE';
update WF_SETTINGS set VAL = @corphost where SECTION = 'CONNECTIONS' and IDENTIFIER = 'CORPHOST';
update WF_SETTINGS set VAL = 'vlt_wfdemo_corp' where SECTION = 'CONNECTIONS' and IDENTIFIER = 'CORPNAME';
update WF_SETTINGS set VAL = 'vltdemo' where SECTION = 'CONNECTIONS' and IDENTIFIER = 'CORPUSERID';
-- 'Demo-Pass-4711' scrambled with the built-in scrambler constants.
update WF_SETTINGS set VAL = 'WAifoJ5jrK7yXEltjVK' where SECTION = 'CONNECTIONS' and IDENTIFIER = 'CORPPASSWORD';

-- The SMTP server and the sender of every message: the agent's mailbox, so that a
-- reply goes where the agent reads.
update WF_SETTINGS set VAL = @smtphost where SECTION = 'CONNECTIONS' and IDENTIFIER = 'EMAILSERVER';
update WF_SETTINGS set VAL = @smtpport where SECTION = 'CONNECTIONS' and IDENTIFIER = 'EMAILPORT';
update WF_SETTINGS set VAL = concat('Veltara Workflow <agent@', @maildomain, '>')
  where SECTION = 'CONNECTIONS' and IDENTIFIER = 'EMAILDEFAULT';

-- The agent: the interface table and its columns, the poll interval, the reply mailbox
-- (POP3 with STLS, the certificate checked against the servers' own authority).
update WF_SETTINGS set VAL = 'EXPENSE_REQUEST' where SECTION = 'INTEGRATIONS' and IDENTIFIER = 'INTERFACETABLE';
update WF_SETTINGS set VAL = 'PROCESS_NAME' where SECTION = 'INTEGRATIONS' and IDENTIFIER = 'PARMPROCESS';
update WF_SETTINGS set VAL = 'INSTANCE_NO' where SECTION = 'INTEGRATIONS' and IDENTIFIER = 'PARMINSTANCE';
update WF_SETTINGS set VAL = 'CUSTOM' where SECTION = 'INTEGRATIONS' and IDENTIFIER = 'PARMCUSTOM';
update WF_SETTINGS set VAL = '1' where SECTION = 'INTEGRATIONS' and IDENTIFIER = 'DBPOLEMINS';
update WF_SETTINGS set VAL = @pophost where SECTION = 'INTEGRATIONS' and IDENTIFIER = 'POPHOSTNAME';
update WF_SETTINGS set VAL = 'agent' where SECTION = 'INTEGRATIONS' and IDENTIFIER = 'POPACCOUNTNAME';
update WF_SETTINGS set VAL = @poppassword where SECTION = 'INTEGRATIONS' and IDENTIFIER = 'POPPASSWORD';
update WF_SETTINGS set VAL = 'ON' where SECTION = 'INTEGRATIONS' and IDENTIFIER = 'POPTLS';
update WF_SETTINGS set VAL = @cafile where SECTION = 'INTEGRATIONS' and IDENTIFIER = 'POPCAFILE';

-- The approval request. Placeholders in the body are filled from the node's binds.
insert into WF_EMAIL_HDR (EMAIL_ID, EMAIL_NAME, EMAIL_SUBJECT, EMAIL_BODY, EMAIL_CONTENT) values
  ('APPROVAL', 'Expense approval', 'An expense claim waits for your approval',
   'Dear manager,\r\n\r\n:WHO asks you to approve expense claim :CLAIM:\r\n:PURPOSE, :AMT EUR.\r\n\r\nPlease reply with Yes or No on the first line.',
   'text/plain');

-- SQL functions: look-ups in the corporate database.
insert into WF_SQL_HDR (SQL_ID, SQL_NAME, SQL_SOURCE, `SQL`) values
  ('MANAGER_OF', 'Manager of a claimant', 'Expenses',
   'select concat(m.NAME, '' <'', m.EMAIL, ''>'') from EXPENSE_CLAIM c join EMPLOYEE e on e.ID = c.EMPLOYEE_ID join EMPLOYEE m on m.ID = e.MANAGER_ID where c.ID = :CLAIM'),
  ('CLAIMANT', 'Who claims', 'Expenses',
   'select e.NAME from EXPENSE_CLAIM c join EMPLOYEE e on e.ID = c.EMPLOYEE_ID where c.ID = :CLAIM'),
  ('CLAIM_AMOUNT', 'Amount of a claim', 'Expenses', 'select AMOUNT from EXPENSE_CLAIM where ID = :CLAIM'),
  ('CLAIM_PURPOSE', 'Purpose of a claim', 'Expenses', 'select PURPOSE from EXPENSE_CLAIM where ID = :CLAIM'),
  ('REPLY_MEANING', 'What a reply says', 'Expenses', 'select MEANING from REPLY_WORD where WORD = :REPLY');

-- The workflow database's record of the claims it handles, written by SQL nodes.
create table EXPENSE_AUDIT (
  INSTANCE int not null,
  CLAIM int not null,
  CLAIMANT varchar(80) not null,
  AMOUNT decimal(10,2) not null,
  MANAGER varchar(200) not null,
  STATUS varchar(40) not null
);

-- ExpenseApproval (one parameter: the claim number when an application starts it, the
-- reply's first line when the agent resumes it). Loop mode 1: it waits for the reply.
-- Before a reply, REPLY_MEANING finds nothing: the decision takes Wait, which leads back
-- into the decision, and the run stops there with the decision armed again.
insert into WF_PROCESS (PROCESS, PARMS, DESCRIPTION, START_NODE, LOOP_MODE) values
  ('ExpenseApproval', 'Claim;', 'Approve an expense claim by e-mail', 'FindManager', 1);
insert into WF_PROCESS_NODE (PROCESS, NODE, NODE_DESC, NODE_TYPE, END_PROCESS, ASYNC_OR_SYNC,
                             CREATE_OR_APPEND, VAL) values
  ('ExpenseApproval', 'FindManager', 'Look up the manager', 'SQL', 'N', 'A', 'A', 'select :MANAGER'),
  ('ExpenseApproval', 'Register', 'Record the claim', 'SQL', 'N', 'A', 'A',
   'insert into EXPENSE_AUDIT values (:INST, :CLAIM, :WHO, :AMT, :MANAGER, ''waiting for the manager'')'),
  ('ExpenseApproval', 'AskManager', 'Ask the manager', 'Email', 'N', 'A', 'A', 'APPROVAL:select :MANAGER;;'),
  ('ExpenseApproval', 'Decide', 'Approved?', 'Decision', 'N', 'A', 'A',
   'function.REPLY_MEANING(4):Pay=approved;Refuse=rejected;Wait=;'),
  ('ExpenseApproval', 'Wait', 'Wait for the reply', 'Message', 'N', 'A', 'A', ''),
  ('ExpenseApproval', 'Pay', 'Payment order', 'File', 'N', 'A', 'A',
   concat(@out, '/payments.txt;Pay the expense claim of instance :INST (approved by :MANAGER).')),
  ('ExpenseApproval', 'Paid', 'Approved', 'SQL', 'Y', 'A', 'A',
   'update EXPENSE_AUDIT set STATUS = ''approved, payment ordered'' where INSTANCE = :INST'),
  ('ExpenseApproval', 'Refuse', 'Refusal note', 'File', 'N', 'A', 'A',
   concat(@out, '/refusals.txt;The expense claim of instance :INST was refused by :MANAGER.')),
  ('ExpenseApproval', 'Refused', 'Rejected', 'SQL', 'Y', 'A', 'A',
   'update EXPENSE_AUDIT set STATUS = ''rejected'' where INSTANCE = :INST');
insert into WF_PROCESS_SEQ (PROCESS, NODE, NEXT_NODE) values
  ('ExpenseApproval', 'FindManager', 'Register'),
  ('ExpenseApproval', 'Register', 'AskManager'),
  ('ExpenseApproval', 'AskManager', 'Decide'),
  ('ExpenseApproval', 'Decide', 'Pay'),
  ('ExpenseApproval', 'Decide', 'Refuse'),
  ('ExpenseApproval', 'Decide', 'Wait'),
  ('ExpenseApproval', 'Wait', 'Decide'),
  ('ExpenseApproval', 'Pay', 'Paid'),
  ('ExpenseApproval', 'Paid', ''),
  ('ExpenseApproval', 'Refuse', 'Refused'),
  ('ExpenseApproval', 'Refused', '');
insert into WF_PROCESS_BIND (PROCESS, NODE, BIND_ID, BIND_VAL) values
  ('ExpenseApproval', 'FindManager', ':MANAGER', 'function.MANAGER_OF(4)'),
  ('ExpenseApproval', 'Register', ':INST', 'parameter.3 (Instance)'),
  ('ExpenseApproval', 'Register', ':CLAIM', 'parameter.4 (Claim)'),
  ('ExpenseApproval', 'Register', ':WHO', 'function.CLAIMANT(4)'),
  ('ExpenseApproval', 'Register', ':AMT', 'function.CLAIM_AMOUNT(4)'),
  ('ExpenseApproval', 'Register', ':MANAGER', 'variable.FindManager'),
  ('ExpenseApproval', 'AskManager', ':MANAGER', 'variable.FindManager'),
  ('ExpenseApproval', 'AskManager', ':CLAIM', 'parameter.4 (Claim)'),
  ('ExpenseApproval', 'AskManager', ':WHO', 'function.CLAIMANT(4)'),
  ('ExpenseApproval', 'AskManager', ':AMT', 'function.CLAIM_AMOUNT(4)'),
  ('ExpenseApproval', 'AskManager', ':PURPOSE', 'function.CLAIM_PURPOSE(4)'),
  ('ExpenseApproval', 'Pay', ':INST', 'parameter.3 (Instance)'),
  ('ExpenseApproval', 'Pay', ':MANAGER', 'variable.FindManager'),
  ('ExpenseApproval', 'Paid', ':INST', 'parameter.3 (Instance)'),
  ('ExpenseApproval', 'Refuse', ':INST', 'parameter.3 (Instance)'),
  ('ExpenseApproval', 'Refuse', ':MANAGER', 'variable.FindManager'),
  ('ExpenseApproval', 'Refused', ':INST', 'parameter.3 (Instance)');
