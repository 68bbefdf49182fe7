/* Veltara workflow repository, Microsoft SQL Server 2012 or later.
   Run one statement at a time; statements are separated by one empty line and
   continuation lines are indented. COMPLETED of WF_INSTANCE_NODE has a default and an
   update trigger; statements that insert into WF_INSTANCE_NODE name their six columns.
   FUNCTION is a reserved word here and must be written [FUNCTION] in statements.
   CLAIM_OWNER and CLAIM_EXPIRES of WF_INSTANCE hold an engine's claim on the instance;
   SQL Server has no hidden columns, so statements that insert into WF_INSTANCE name
   their columns. */
create table WF_PROCESS (
  PROCESS nvarchar(90) not null,
  PARMS nvarchar(1024) default '' not null,
  DESCRIPTION nvarchar(max),
  DIAGRAM nvarchar(max),
  START_NODE nvarchar(128),
  LOOP_MODE int default 0,
  constraint WF_PROCESS_PK primary key (PROCESS)
)

create table WF_PROCESS_NODE (
  PROCESS nvarchar(90) not null,
  NODE nvarchar(128) not null,
  NODE_DESC nvarchar(255),
  NODE_TYPE nvarchar(32),
  END_PROCESS nvarchar(1),
  ASYNC_OR_SYNC nvarchar(1),
  CREATE_OR_APPEND nvarchar(1),
  VAL nvarchar(max),
  constraint WF_PROCESS_NODE_PK primary key (PROCESS, NODE)
)

create table WF_PROCESS_SEQ (
  PROCESS nvarchar(90) not null,
  NODE nvarchar(128) not null,
  NEXT_NODE nvarchar(128)
)

create index WF_PROCESS_SEQ_NODE
  on WF_PROCESS_SEQ (PROCESS, NODE, NEXT_NODE)

create table WF_PROCESS_BIND (
  PROCESS nvarchar(90) not null,
  NODE nvarchar(128) not null,
  BIND_ID nvarchar(255) not null,
  BIND_VAL nvarchar(4000)
)

create index WF_PROCESS_BIND_NODE
  on WF_PROCESS_BIND (PROCESS, NODE)

create table WF_PROCESS_METRIC (
  PROCESS nvarchar(90) not null,
  FROM_NODE nvarchar(128) not null,
  TO_NODE nvarchar(128) not null,
  DESCR nvarchar(255),
  HOURS int,
  HANDLE_NODE nvarchar(128)
)

create index WF_PROCESS_METRIC_FROM
  on WF_PROCESS_METRIC (PROCESS, FROM_NODE, TO_NODE)

create table WF_INSTANCE (
  PROCESS nvarchar(90) not null,
  INSTANCE int not null,
  PARMETC nvarchar(max) not null,
  STATUS nvarchar(3) not null,
  PRIOR_PROCESS nvarchar(90) default '' not null,
  PRIOR_INSTANCE int default 0 not null,
  STATUS_DTTM datetime2(0) not null,
  CLAIM_OWNER nvarchar(128),
  CLAIM_EXPIRES datetime2(0),
  constraint WF_INSTANCE_PK primary key (PROCESS, INSTANCE)
)

create index WF_INSTANCE_STATUS
  on WF_INSTANCE (STATUS)

create table WF_INSTANCE_NODE (
  PROCESS nvarchar(90) not null,
  INSTANCE int not null,
  NODE nvarchar(128) not null,
  NODE_STATUS nvarchar(3) not null,
  NEXT_NODE nvarchar(128),
  VAL nvarchar(max),
  COMPLETED datetime2(0) not null default sysdatetime()
)

create index WF_INSTANCE_NODE_NODE
  on WF_INSTANCE_NODE (PROCESS, INSTANCE, NODE)

create index WF_INSTANCE_NODE_STATUS
  on WF_INSTANCE_NODE (PROCESS, INSTANCE, NODE_STATUS)

create index WF_INSTANCE_NODE_METRIC
  on WF_INSTANCE_NODE (PROCESS, NODE, NODE_STATUS)

create table WF_METRIC_HIT (
  PROCESS nvarchar(90) not null,
  INSTANCE int not null,
  FROM_NODE nvarchar(128) not null,
  TO_NODE nvarchar(128) not null,
  HOURS int not null,
  FROM_DONE datetime2(0) not null,
  HANDLE_NODE nvarchar(128),
  FIRED datetime2(0) not null,
  STARTED datetime2(0),
  RAN datetime2(0),
  constraint WF_METRIC_HIT_PK primary key (PROCESS, INSTANCE, FROM_NODE, TO_NODE, HOURS,
    FROM_DONE)
)

create table WF_INSTANCE_LOG (
  PROCESS nvarchar(90) not null,
  INSTANCE int not null,
  NODE nvarchar(128) not null,
  COMPLETED datetime2(0),
  EMAIL_ID nvarchar(20),
  EMAIL_FROM nvarchar(4000),
  EMAIL_TO nvarchar(max),
  EMAIL_CC nvarchar(max),
  EMAIL_SUBJECT nvarchar(4000),
  EMAIL_BODY nvarchar(max),
  EMAIL_CONTENT nvarchar(50),
  [SQL] nvarchar(max),
  SQL_RESULT nvarchar(max)
)

create index WF_INSTANCE_LOG_INSTANCE
  on WF_INSTANCE_LOG (PROCESS, INSTANCE, COMPLETED)

create table WF_SYSTEM_LOG (
  LOG_DATETIME datetime2(0) not null,
  PARMS nvarchar(max) not null,
  LOG_MESSAGE nvarchar(max) not null
)

create index WF_SYSTEM_LOG_DATETIME
  on WF_SYSTEM_LOG (LOG_DATETIME)

create table WF_CLAIM (
  KIND nvarchar(16) not null,
  CLAIM_KEY nvarchar(255) not null,
  OWNER nvarchar(128) not null,
  EXPIRES datetime2(0) not null,
  STATE nvarchar(3) not null,
  constraint WF_CLAIM_PK primary key (KIND, CLAIM_KEY)
)

create index WF_CLAIM_EXPIRES
  on WF_CLAIM (KIND, EXPIRES)

create table WF_SETTINGS (
  SECTION nvarchar(64) not null,
  IDENTIFIER nvarchar(64) not null,
  VAL nvarchar(4000)
)

create index WF_SETTINGS_IDENTIFIER
  on WF_SETTINGS (SECTION, IDENTIFIER)

create table WF_SENT_MAIL (
  MAIL_ID nvarchar(16) not null,
  MESSAGE_ID nvarchar(255) not null,
  PROCESS nvarchar(90) not null,
  INSTANCE int not null,
  NODE nvarchar(128) not null,
  SEQ int not null,
  SENT_DTTM datetime2(0) not null,
  constraint WF_SENT_MAIL_PK primary key (MAIL_ID),
  constraint WF_SENT_MAIL_MESSAGE unique (MESSAGE_ID),
  constraint WF_SENT_MAIL_NODE unique (PROCESS, INSTANCE, NODE, SEQ)
)

create table WF_EMAIL_HDR (
  EMAIL_ID nvarchar(20) not null,
  EMAIL_NAME nvarchar(255),
  EMAIL_SUBJECT nvarchar(4000),
  EMAIL_BODY nvarchar(max),
  EMAIL_CONTENT nvarchar(50),
  constraint WF_EMAIL_HDR_PK primary key (EMAIL_ID)
)

create table WF_SQL_HDR (
  SQL_ID nvarchar(64) not null,
  SQL_NAME nvarchar(255),
  SQL_SOURCE nvarchar(255),
  [SQL] nvarchar(max),
  constraint WF_SQL_HDR_PK primary key (SQL_ID)
)

create table WF_USER (
  USERID nvarchar(64) not null,
  PASSWORD nvarchar(255),
  NAME nvarchar(255),
  EMAIL nvarchar(255),
  PHONE nvarchar(64),
  EXPIRY_DTTM datetime2(0),
  SIGNON_DTTM datetime2(0),
  SIGNON_COUNT int default 0,
  constraint WF_USER_PK primary key (USERID)
)

create table WF_ROLE (
  ROLE nvarchar(64) not null,
  [FUNCTION] nvarchar(64) not null
)

create index WF_ROLE_ROLE
  on WF_ROLE (ROLE)

create table WF_USER_ROLE (
  USERID nvarchar(64) not null,
  ROLE nvarchar(64) not null
)

create index WF_USER_ROLE_USERID
  on WF_USER_ROLE (USERID)

create index WF_USER_ROLE_ROLE
  on WF_USER_ROLE (ROLE)

create table WF_FUNCTION (
  [FUNCTION] nvarchar(64) not null,
  FUNCTION_DESC nvarchar(255),
  constraint WF_FUNCTION_PK primary key ([FUNCTION])
)

create trigger WF_INSTANCE_NODE_COMPLETED on WF_INSTANCE_NODE after update as
  begin set nocount on;
  update N set COMPLETED = sysdatetime() from WF_INSTANCE_NODE N inner join inserted I
  on N.PROCESS = I.PROCESS and N.INSTANCE = I.INSTANCE and N.NODE = I.NODE
  and (N.NEXT_NODE = I.NEXT_NODE or (N.NEXT_NODE is null and I.NEXT_NODE is null)); end

insert into WF_SETTINGS (SECTION, IDENTIFIER, VAL)
  select top 1 'INTEGRATIONS', 'UNSIGNEDTAGS', 'ON' from WF_SETTINGS S
  where S.SECTION = 'SYSTEM' and S.IDENTIFIER = 'STATUS'
  and not exists (select 1 from WF_SETTINGS W
  where W.SECTION = 'INTEGRATIONS' and W.IDENTIFIER = 'UNSIGNEDTAGS')

insert into WF_SETTINGS (SECTION, IDENTIFIER, VAL)
  select S.SECTION, S.IDENTIFIER, S.VAL from (
  values
  ('SYSTEM', 'STATUS', 'ON'),
  ('SYSTEM', 'EMAIL_ID', '0'),
  ('OPTIONS', 'DELETECONFIRM', '-1'),
  ('CONNECTIONS', 'CORPTYPE', ''),
  ('CONNECTIONS', 'CORPHOST', ''),
  ('CONNECTIONS', 'CORPNAME', ''),
  ('CONNECTIONS', 'CORPUSERID', ''),
  ('CONNECTIONS', 'CORPPASSWORD', ''),
  ('CONNECTIONS', 'EMAILSERVER', ''),
  ('CONNECTIONS', 'EMAILPORT', '25'),
  ('CONNECTIONS', 'EMAILDEFAULT', ''),
  ('CONNECTIONS', 'EMAILUSERID', ''),
  ('CONNECTIONS', 'EMAILPASSWORD', ''),
  ('CONNECTIONS', 'EMAILTLS', 'OFF'),
  ('CONNECTIONS', 'EMAILCAFILE', ''),
  ('INTEGRATIONS', 'DBPOLEMINS', '1'),
  ('INTEGRATIONS', 'INTERFACETABLE', ''),
  ('INTEGRATIONS', 'PARMPROCESS', ''),
  ('INTEGRATIONS', 'PARMINSTANCE', ''),
  ('INTEGRATIONS', 'PARMCUSTOM', ''),
  ('INTEGRATIONS', 'POPHOSTNAME', ''),
  ('INTEGRATIONS', 'POPACCOUNTNAME', ''),
  ('INTEGRATIONS', 'POPPASSWORD', ''),
  ('INTEGRATIONS', 'MAXENGINES', '4'),
  ('INTEGRATIONS', 'CLAIMSECONDS', '300'),
  ('INTEGRATIONS', 'REPLYSENDERCHECK', 'ON'),
  ('INTEGRATIONS', 'POPTLS', 'OFF'),
  ('INTEGRATIONS', 'POPCAFILE', ''),
  ('INTEGRATIONS', 'REPLYKEY', ''),
  ('INTEGRATIONS', 'REPLYKEYPREV', ''),
  ('INTEGRATIONS', 'REPLYTAGDAYS', '30'),
  ('INTEGRATIONS', 'UNSIGNEDTAGS', 'OFF'),
  ('INTEGRATIONS', 'AUTHSERVID', '')
  ) as S (SECTION, IDENTIFIER, VAL)
  where not exists (select 1 from WF_SETTINGS W
  where W.SECTION = S.SECTION and W.IDENTIFIER = S.IDENTIFIER)

insert into WF_SETTINGS (SECTION, IDENTIFIER, VAL)
  select 'CONNECTIONS', 'EMAILCOPYFROM', D.VAL from WF_SETTINGS D
  where D.SECTION = 'CONNECTIONS' and D.IDENTIFIER = 'EMAILDEFAULT'
  and not exists (select 1 from WF_SETTINGS W
  where W.SECTION = 'CONNECTIONS' and W.IDENTIFIER = 'EMAILCOPYFROM')

insert into WF_FUNCTION ([FUNCTION], FUNCTION_DESC)
  select S.[FUNCTION], S.FUNCTION_DESC from (
  values
  ('Connections', 'Change the corporate database and the mail server settings.'),
  ('Integrations', 'Set the polling of the agent, the interface table and the reply mailbox; start or stop the agent.'),
  ('Roles', 'Maintain roles and the functions they grant.'),
  ('Users', 'Maintain users, their passwords and their roles.'),
  ('Emails', 'Maintain e-mail templates.'),
  ('SQL Functions', 'Maintain the named SQL functions used by binds.'),
  ('Options', 'Change the options of the administrator.'),
  ('Process Log', 'View and edit process instances and their log.'),
  ('System Log', 'View the system log.'),
  ('Run Metrics', 'Check the service-level metrics of the processes.')
  ) as S ([FUNCTION], FUNCTION_DESC)
  where not exists (select 1 from WF_FUNCTION W
  where W.[FUNCTION] = S.[FUNCTION])

insert into WF_ROLE (ROLE, [FUNCTION])
  select 'Administrator', F.[FUNCTION] from WF_FUNCTION F
  where not exists (select 1 from WF_ROLE R
  where R.ROLE = 'Administrator' and R.[FUNCTION] = F.[FUNCTION])

insert into WF_ROLE (ROLE, [FUNCTION])
  select 'Demo User', F.[FUNCTION] from WF_FUNCTION F
  where F.[FUNCTION] in ('Process Log', 'System Log', 'Emails', 'SQL Functions')
  and not exists (select 1 from WF_ROLE R
  where R.ROLE = 'Demo User' and R.[FUNCTION] = F.[FUNCTION])
