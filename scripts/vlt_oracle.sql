/* Veltara workflow repository, Oracle 12c or later.
   Run one statement at a time; statements are separated by one empty line and
   continuation lines are indented. Oracle stores the empty text as NULL, so text columns
   that the programs may leave empty accept NULL here. COMPLETED of WF_INSTANCE_NODE is
   invisible and kept by a trigger, so rows may be inserted with six values. The trigger
   refers to the new row with a colon; run it with parameter parsing off. CLAIM_OWNER and
   CLAIM_EXPIRES of WF_INSTANCE (an engine's claim on the instance) are invisible too. */
create table WF_PROCESS (
  PROCESS varchar2(90 char) not null,
  PARMS varchar2(1024 char),
  DESCRIPTION clob,
  DIAGRAM clob,
  START_NODE varchar2(128 char),
  LOOP_MODE number(10) default 0,
  constraint WF_PROCESS_PK primary key (PROCESS)
)

create table WF_PROCESS_NODE (
  PROCESS varchar2(90 char) not null,
  NODE varchar2(128 char) not null,
  NODE_DESC varchar2(255 char),
  NODE_TYPE varchar2(32 char),
  END_PROCESS varchar2(1 char),
  ASYNC_OR_SYNC varchar2(1 char),
  CREATE_OR_APPEND varchar2(1 char),
  VAL clob,
  constraint WF_PROCESS_NODE_PK primary key (PROCESS, NODE)
)

create table WF_PROCESS_SEQ (
  PROCESS varchar2(90 char) not null,
  NODE varchar2(128 char) not null,
  NEXT_NODE varchar2(128 char)
)

create index WF_PROCESS_SEQ_NODE
  on WF_PROCESS_SEQ (PROCESS, NODE, NEXT_NODE)

create table WF_PROCESS_BIND (
  PROCESS varchar2(90 char) not null,
  NODE varchar2(128 char) not null,
  BIND_ID varchar2(255 char) not null,
  BIND_VAL varchar2(4000 char)
)

create index WF_PROCESS_BIND_NODE
  on WF_PROCESS_BIND (PROCESS, NODE)

create table WF_PROCESS_METRIC (
  PROCESS varchar2(90 char) not null,
  FROM_NODE varchar2(128 char) not null,
  TO_NODE varchar2(128 char) not null,
  DESCR varchar2(255 char),
  HOURS number(10),
  HANDLE_NODE varchar2(128 char)
)

create index WF_PROCESS_METRIC_FROM
  on WF_PROCESS_METRIC (PROCESS, FROM_NODE, TO_NODE)

create table WF_INSTANCE (
  PROCESS varchar2(90 char) not null,
  INSTANCE number(10) not null,
  PARMETC clob,
  STATUS varchar2(3 char) not null,
  PRIOR_PROCESS varchar2(90 char),
  PRIOR_INSTANCE number(10) default 0 not null,
  STATUS_DTTM timestamp(0) not null,
  CLAIM_OWNER varchar2(128 char) invisible,
  CLAIM_EXPIRES timestamp(0) invisible,
  constraint WF_INSTANCE_PK primary key (PROCESS, INSTANCE)
)

create index WF_INSTANCE_STATUS
  on WF_INSTANCE (STATUS)

create table WF_INSTANCE_NODE (
  PROCESS varchar2(90 char) not null,
  INSTANCE number(10) not null,
  NODE varchar2(128 char) not null,
  NODE_STATUS varchar2(3 char) not null,
  NEXT_NODE varchar2(128 char),
  VAL clob,
  COMPLETED timestamp(0) invisible default systimestamp not null
)

create index WF_INSTANCE_NODE_NODE
  on WF_INSTANCE_NODE (PROCESS, INSTANCE, NODE)

create index WF_INSTANCE_NODE_STATUS
  on WF_INSTANCE_NODE (PROCESS, INSTANCE, NODE_STATUS)

create index WF_INSTANCE_NODE_METRIC
  on WF_INSTANCE_NODE (PROCESS, NODE, NODE_STATUS)

create table WF_METRIC_HIT (
  PROCESS varchar2(90 char) not null,
  INSTANCE number(10) not null,
  FROM_NODE varchar2(128 char) not null,
  TO_NODE varchar2(128 char) not null,
  HOURS number(10) not null,
  FROM_DONE timestamp(0) not null,
  HANDLE_NODE varchar2(128 char),
  FIRED timestamp(0) not null,
  STARTED timestamp(0),
  RAN timestamp(0),
  constraint WF_METRIC_HIT_PK primary key (PROCESS, INSTANCE, FROM_NODE, TO_NODE, HOURS,
    FROM_DONE)
)

create table WF_INSTANCE_LOG (
  PROCESS varchar2(90 char) not null,
  INSTANCE number(10) not null,
  NODE varchar2(128 char) not null,
  COMPLETED timestamp(0),
  EMAIL_ID varchar2(20 char),
  EMAIL_FROM varchar2(4000 char),
  EMAIL_TO clob,
  EMAIL_CC clob,
  EMAIL_SUBJECT varchar2(4000 char),
  EMAIL_BODY clob,
  EMAIL_CONTENT varchar2(50 char),
  "SQL" clob,
  SQL_RESULT clob
)

create index WF_INSTANCE_LOG_INSTANCE
  on WF_INSTANCE_LOG (PROCESS, INSTANCE, COMPLETED)

create table WF_SYSTEM_LOG (
  LOG_DATETIME timestamp(0) not null,
  PARMS clob,
  LOG_MESSAGE clob
)

create index WF_SYSTEM_LOG_DATETIME
  on WF_SYSTEM_LOG (LOG_DATETIME)

create table WF_CLAIM (
  KIND varchar2(16 char) not null,
  CLAIM_KEY varchar2(255 char) not null,
  OWNER varchar2(128 char) not null,
  EXPIRES timestamp(0) not null,
  STATE varchar2(3 char) not null,
  constraint WF_CLAIM_PK primary key (KIND, CLAIM_KEY)
)

create index WF_CLAIM_EXPIRES
  on WF_CLAIM (KIND, EXPIRES)

create table WF_SETTINGS (
  SECTION varchar2(64 char) not null,
  IDENTIFIER varchar2(64 char) not null,
  VAL varchar2(4000 char)
)

create index WF_SETTINGS_IDENTIFIER
  on WF_SETTINGS (SECTION, IDENTIFIER)

create table WF_SENT_MAIL (
  MAIL_ID varchar2(16 char) not null,
  MESSAGE_ID varchar2(255 char) not null,
  PROCESS varchar2(90 char) not null,
  INSTANCE number(10) not null,
  NODE varchar2(128 char) not null,
  SEQ number(10) not null,
  SENT_DTTM timestamp(0) not null,
  constraint WF_SENT_MAIL_PK primary key (MAIL_ID),
  constraint WF_SENT_MAIL_MESSAGE unique (MESSAGE_ID),
  constraint WF_SENT_MAIL_NODE unique (PROCESS, INSTANCE, NODE, SEQ)
)

create table WF_EMAIL_HDR (
  EMAIL_ID varchar2(20 char) not null,
  EMAIL_NAME varchar2(255 char),
  EMAIL_SUBJECT varchar2(4000 char),
  EMAIL_BODY clob,
  EMAIL_CONTENT varchar2(50 char),
  constraint WF_EMAIL_HDR_PK primary key (EMAIL_ID)
)

create table WF_SQL_HDR (
  SQL_ID varchar2(64 char) not null,
  SQL_NAME varchar2(255 char),
  SQL_SOURCE varchar2(255 char),
  "SQL" clob,
  constraint WF_SQL_HDR_PK primary key (SQL_ID)
)

create table WF_USER (
  USERID varchar2(64 char) not null,
  PASSWORD varchar2(255 char),
  NAME varchar2(255 char),
  EMAIL varchar2(255 char),
  PHONE varchar2(64 char),
  EXPIRY_DTTM timestamp(0),
  SIGNON_DTTM timestamp(0),
  SIGNON_COUNT number(10) default 0,
  constraint WF_USER_PK primary key (USERID)
)

create table WF_ROLE (
  ROLE varchar2(64 char) not null,
  FUNCTION varchar2(64 char) not null
)

create index WF_ROLE_ROLE
  on WF_ROLE (ROLE)

create table WF_USER_ROLE (
  USERID varchar2(64 char) not null,
  ROLE varchar2(64 char) not null
)

create index WF_USER_ROLE_USERID
  on WF_USER_ROLE (USERID)

create index WF_USER_ROLE_ROLE
  on WF_USER_ROLE (ROLE)

create table WF_FUNCTION (
  FUNCTION varchar2(64 char) not null,
  FUNCTION_DESC varchar2(255 char),
  constraint WF_FUNCTION_PK primary key (FUNCTION)
)

create or replace trigger WF_INSTANCE_NODE_COMPLETED
  before update on WF_INSTANCE_NODE for each row
  begin :new.COMPLETED := systimestamp; end;

insert into WF_SETTINGS (SECTION, IDENTIFIER, VAL)
  select 'INTEGRATIONS', 'UNSIGNEDTAGS', 'ON' from WF_SETTINGS S
  where S.SECTION = 'SYSTEM' and S.IDENTIFIER = 'STATUS'
  and not exists (select 1 from WF_SETTINGS W
  where W.SECTION = 'INTEGRATIONS' and W.IDENTIFIER = 'UNSIGNEDTAGS')
  and rownum = 1

insert into WF_SETTINGS (SECTION, IDENTIFIER, VAL)
  select S.SECTION, S.IDENTIFIER, S.VAL from (
  select 'SYSTEM' as SECTION, 'STATUS' as IDENTIFIER, 'ON' as VAL from dual
  union all select 'SYSTEM', 'EMAIL_ID', '0' from dual
  union all select 'OPTIONS', 'DELETECONFIRM', '-1' from dual
  union all select 'CONNECTIONS', 'CORPTYPE', null from dual
  union all select 'CONNECTIONS', 'CORPHOST', null from dual
  union all select 'CONNECTIONS', 'CORPNAME', null from dual
  union all select 'CONNECTIONS', 'CORPUSERID', null from dual
  union all select 'CONNECTIONS', 'CORPPASSWORD', null from dual
  union all select 'CONNECTIONS', 'EMAILSERVER', null from dual
  union all select 'CONNECTIONS', 'EMAILPORT', '25' from dual
  union all select 'CONNECTIONS', 'EMAILDEFAULT', null from dual
  union all select 'CONNECTIONS', 'EMAILUSERID', null from dual
  union all select 'CONNECTIONS', 'EMAILPASSWORD', null from dual
  union all select 'CONNECTIONS', 'EMAILTLS', 'OFF' from dual
  union all select 'CONNECTIONS', 'EMAILCAFILE', null from dual
  union all select 'INTEGRATIONS', 'DBPOLEMINS', '1' from dual
  union all select 'INTEGRATIONS', 'INTERFACETABLE', null from dual
  union all select 'INTEGRATIONS', 'PARMPROCESS', null from dual
  union all select 'INTEGRATIONS', 'PARMINSTANCE', null from dual
  union all select 'INTEGRATIONS', 'PARMCUSTOM', null from dual
  union all select 'INTEGRATIONS', 'POPHOSTNAME', null from dual
  union all select 'INTEGRATIONS', 'POPACCOUNTNAME', null from dual
  union all select 'INTEGRATIONS', 'POPPASSWORD', null from dual
  union all select 'INTEGRATIONS', 'MAXENGINES', '4' from dual
  union all select 'INTEGRATIONS', 'CLAIMSECONDS', '300' from dual
  union all select 'INTEGRATIONS', 'REPLYSENDERCHECK', 'ON' from dual
  union all select 'INTEGRATIONS', 'POPTLS', 'OFF' from dual
  union all select 'INTEGRATIONS', 'POPCAFILE', null from dual
  union all select 'INTEGRATIONS', 'REPLYKEY', null from dual
  union all select 'INTEGRATIONS', 'REPLYKEYPREV', null from dual
  union all select 'INTEGRATIONS', 'REPLYTAGDAYS', '30' from dual
  union all select 'INTEGRATIONS', 'UNSIGNEDTAGS', 'OFF' from dual
  union all select 'INTEGRATIONS', 'AUTHSERVID', null from dual
  ) S
  where not exists (select 1 from WF_SETTINGS W
  where W.SECTION = S.SECTION and W.IDENTIFIER = S.IDENTIFIER)

insert into WF_SETTINGS (SECTION, IDENTIFIER, VAL)
  select 'CONNECTIONS', 'EMAILCOPYFROM', D.VAL from WF_SETTINGS D
  where D.SECTION = 'CONNECTIONS' and D.IDENTIFIER = 'EMAILDEFAULT'
  and not exists (select 1 from WF_SETTINGS W
  where W.SECTION = 'CONNECTIONS' and W.IDENTIFIER = 'EMAILCOPYFROM')

insert into WF_FUNCTION (FUNCTION, FUNCTION_DESC)
  select S.FUNCTION, S.FUNCTION_DESC from (
  select 'Connections' as FUNCTION, 'Change the corporate database and the mail server settings.' as FUNCTION_DESC from dual
  union all select 'Integrations', 'Set the polling of the agent, the interface table and the reply mailbox; start or stop the agent.' from dual
  union all select 'Roles', 'Maintain roles and the functions they grant.' from dual
  union all select 'Users', 'Maintain users, their passwords and their roles.' from dual
  union all select 'Emails', 'Maintain e-mail templates.' from dual
  union all select 'SQL Functions', 'Maintain the named SQL functions used by binds.' from dual
  union all select 'Options', 'Change the options of the administrator.' from dual
  union all select 'Process Log', 'View and edit process instances and their log.' from dual
  union all select 'System Log', 'View the system log.' from dual
  union all select 'Run Metrics', 'Check the service-level metrics of the processes.' from dual
  ) S
  where not exists (select 1 from WF_FUNCTION W
  where W.FUNCTION = S.FUNCTION)

insert into WF_ROLE (ROLE, FUNCTION)
  select 'Administrator', F.FUNCTION from WF_FUNCTION F
  where not exists (select 1 from WF_ROLE R
  where R.ROLE = 'Administrator' and R.FUNCTION = F.FUNCTION)

insert into WF_ROLE (ROLE, FUNCTION)
  select 'Demo User', F.FUNCTION from WF_FUNCTION F
  where F.FUNCTION in ('Process Log', 'System Log', 'Emails', 'SQL Functions')
  and not exists (select 1 from WF_ROLE R
  where R.ROLE = 'Demo User' and R.FUNCTION = F.FUNCTION)
