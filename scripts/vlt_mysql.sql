/* Veltara workflow repository, MySQL and MariaDB.
   Run one statement at a time; statements are separated by one empty line, continuation
   lines are indented, and no statement relies on the line breaks between its lines.
   Safe to run again on an existing repository; tables are created only when missing
   and the catalogue rows are inserted only when missing, so stored values survive.
   Text columns use the server's case-insensitive utf8mb4 collation; the programs compare
   codes exactly themselves. Columns that no key needs are wide enough for everything the
   programs write, because strict mode refuses an overlong value and the row is lost.
   The column SQL of WF_INSTANCE_LOG and WF_SQL_HDR is a reserved word here and must be
   written in back quotes in statements that name it.
   Every table has a primary key, as a Galera cluster needs to certify and apply row
   changes: where the data model names no key, an invisible auto-increment ROW_ID (left
   out of "select *" and of inserts without a column list, so positional reads and
   writes are unchanged); the alter statements add it to an older repository.
   WF_CLAIM compares its keys exactly (binary, no padding): claim keys are identifiers.
   The engine walking an instance claims it in its row: CLAIM_OWNER and CLAIM_EXPIRES
   (UTC) of WF_INSTANCE, invisible like ROW_ID and added by an alter statement too; the
   instance claims that older engines kept in WF_CLAIM (kind INS) are deleted. Stop the
   older engines and agents before the script runs on their repository.
   A repository that already has settings when the script runs is an upgrade: it keeps
   accepting replies with the older, unsigned tag (UNSIGNEDTAGS ON) until switched off;
   a new one does not. */
create table if not exists WF_PROCESS (
  PROCESS varchar(90) not null,
  PARMS varchar(1024) not null default '',
  DESCRIPTION longtext null,
  DIAGRAM longtext null,
  START_NODE varchar(128) null,
  LOOP_MODE int null default 0,
  primary key (PROCESS)
) engine=InnoDB default charset=utf8mb4

create table if not exists WF_PROCESS_NODE (
  PROCESS varchar(90) not null,
  NODE varchar(128) not null,
  NODE_DESC varchar(255) null,
  NODE_TYPE varchar(32) null,
  END_PROCESS varchar(1) null,
  ASYNC_OR_SYNC varchar(1) null,
  CREATE_OR_APPEND varchar(1) null,
  VAL longtext null,
  primary key (PROCESS, NODE)
) engine=InnoDB default charset=utf8mb4

create table if not exists WF_PROCESS_SEQ (
  ROW_ID bigint not null auto_increment invisible,
  PROCESS varchar(90) not null,
  NODE varchar(128) not null,
  NEXT_NODE varchar(128) null,
  key WF_PROCESS_SEQ_NODE (PROCESS, NODE, NEXT_NODE),
  primary key (ROW_ID)
) engine=InnoDB default charset=utf8mb4

create table if not exists WF_PROCESS_BIND (
  ROW_ID bigint not null auto_increment invisible,
  PROCESS varchar(90) not null,
  NODE varchar(128) not null,
  BIND_ID varchar(255) not null,
  BIND_VAL text null,
  key WF_PROCESS_BIND_NODE (PROCESS, NODE),
  primary key (ROW_ID)
) engine=InnoDB default charset=utf8mb4

create table if not exists WF_PROCESS_METRIC (
  ROW_ID bigint not null auto_increment invisible,
  PROCESS varchar(90) not null,
  FROM_NODE varchar(128) not null,
  TO_NODE varchar(128) not null,
  DESCR varchar(255) null,
  HOURS int null,
  HANDLE_NODE varchar(128) null,
  key WF_PROCESS_METRIC_FROM (PROCESS, FROM_NODE, TO_NODE),
  primary key (ROW_ID)
) engine=InnoDB default charset=utf8mb4

create table if not exists WF_INSTANCE (
  PROCESS varchar(90) not null,
  INSTANCE int not null,
  PARMETC longtext not null,
  STATUS varchar(3) not null,
  PRIOR_PROCESS varchar(90) not null default '',
  PRIOR_INSTANCE int not null default 0,
  STATUS_DTTM datetime not null,
  CLAIM_OWNER varchar(128) null invisible,
  CLAIM_EXPIRES datetime null invisible,
  primary key (PROCESS, INSTANCE),
  key WF_INSTANCE_STATUS (STATUS)
) engine=InnoDB default charset=utf8mb4

create table if not exists WF_INSTANCE_NODE (
  ROW_ID bigint not null auto_increment invisible,
  PROCESS varchar(90) not null,
  INSTANCE int not null,
  NODE varchar(128) not null,
  NODE_STATUS varchar(3) not null,
  NEXT_NODE varchar(128) null,
  VAL longtext null,
  COMPLETED datetime not null default current_timestamp on update current_timestamp invisible,
  key WF_INSTANCE_NODE_NODE (PROCESS, INSTANCE, NODE),
  key WF_INSTANCE_NODE_STATUS (PROCESS, INSTANCE, NODE_STATUS),
  key WF_INSTANCE_NODE_METRIC (PROCESS, NODE, NODE_STATUS),
  primary key (ROW_ID)
) engine=InnoDB default charset=utf8mb4

create table if not exists WF_METRIC_HIT (
  PROCESS varchar(90) not null,
  INSTANCE int not null,
  FROM_NODE varchar(128) not null,
  TO_NODE varchar(128) not null,
  HOURS int not null,
  FROM_DONE datetime not null,
  HANDLE_NODE varchar(128) null,
  FIRED datetime not null,
  STARTED datetime null,
  RAN datetime null,
  primary key (PROCESS, INSTANCE, FROM_NODE, TO_NODE, HOURS, FROM_DONE)
) engine=InnoDB default charset=utf8mb4

create table if not exists WF_INSTANCE_LOG (
  ROW_ID bigint not null auto_increment invisible,
  PROCESS varchar(90) not null,
  INSTANCE int not null,
  NODE varchar(128) not null,
  COMPLETED datetime null,
  EMAIL_ID varchar(20) null,
  EMAIL_FROM text null,
  EMAIL_TO longtext null,
  EMAIL_CC longtext null,
  EMAIL_SUBJECT text null,
  EMAIL_BODY longtext null,
  EMAIL_CONTENT varchar(50) null,
  `SQL` longtext null,
  SQL_RESULT longtext null,
  key WF_INSTANCE_LOG_INSTANCE (PROCESS, INSTANCE, COMPLETED),
  primary key (ROW_ID)
) engine=InnoDB default charset=utf8mb4

create table if not exists WF_SYSTEM_LOG (
  ROW_ID bigint not null auto_increment invisible,
  LOG_DATETIME datetime not null,
  PARMS longtext not null,
  LOG_MESSAGE longtext not null,
  key WF_SYSTEM_LOG_DATETIME (LOG_DATETIME),
  primary key (ROW_ID)
) engine=InnoDB default charset=utf8mb4

create table if not exists WF_CLAIM (
  KIND varchar(16) not null,
  CLAIM_KEY varchar(255) not null,
  OWNER varchar(128) not null,
  EXPIRES datetime not null,
  STATE varchar(3) not null,
  primary key (KIND, CLAIM_KEY),
  key WF_CLAIM_EXPIRES (KIND, EXPIRES)
) engine=InnoDB default charset=utf8mb4 collate=utf8mb4_nopad_bin

create table if not exists WF_SETTINGS (
  ROW_ID bigint not null auto_increment invisible,
  SECTION varchar(64) not null,
  IDENTIFIER varchar(64) not null,
  VAL text null,
  key WF_SETTINGS_IDENTIFIER (SECTION, IDENTIFIER),
  primary key (ROW_ID)
) engine=InnoDB default charset=utf8mb4

create table if not exists WF_SENT_MAIL (
  MAIL_ID varchar(16) not null,
  MESSAGE_ID varchar(255) not null,
  PROCESS varchar(90) not null,
  INSTANCE int not null,
  NODE varchar(128) not null,
  SEQ int not null,
  SENT_DTTM datetime not null,
  primary key (MAIL_ID),
  unique key WF_SENT_MAIL_MESSAGE (MESSAGE_ID),
  unique key WF_SENT_MAIL_NODE (PROCESS, INSTANCE, NODE, SEQ)
) engine=InnoDB default charset=utf8mb4

create table if not exists WF_EMAIL_HDR (
  EMAIL_ID varchar(20) not null,
  EMAIL_NAME varchar(255) null,
  EMAIL_SUBJECT text null,
  EMAIL_BODY longtext null,
  EMAIL_CONTENT varchar(50) null,
  primary key (EMAIL_ID)
) engine=InnoDB default charset=utf8mb4

create table if not exists WF_SQL_HDR (
  SQL_ID varchar(64) not null,
  SQL_NAME varchar(255) null,
  SQL_SOURCE varchar(255) null,
  `SQL` longtext null,
  primary key (SQL_ID)
) engine=InnoDB default charset=utf8mb4

create table if not exists WF_USER (
  USERID varchar(64) not null,
  PASSWORD varchar(255) null,
  NAME varchar(255) null,
  EMAIL varchar(255) null,
  PHONE varchar(64) null,
  EXPIRY_DTTM datetime null default '0000-00-00',
  SIGNON_DTTM datetime null,
  SIGNON_COUNT int null default 0,
  primary key (USERID)
) engine=InnoDB default charset=utf8mb4

create table if not exists WF_ROLE (
  ROW_ID bigint not null auto_increment invisible,
  ROLE varchar(64) not null,
  FUNCTION varchar(64) not null,
  key WF_ROLE_ROLE (ROLE),
  primary key (ROW_ID)
) engine=InnoDB default charset=utf8mb4

create table if not exists WF_USER_ROLE (
  ROW_ID bigint not null auto_increment invisible,
  USERID varchar(64) not null,
  ROLE varchar(64) not null,
  key WF_USER_ROLE_USERID (USERID),
  key WF_USER_ROLE_ROLE (ROLE),
  primary key (ROW_ID)
) engine=InnoDB default charset=utf8mb4

create table if not exists WF_FUNCTION (
  FUNCTION varchar(64) not null,
  FUNCTION_DESC varchar(255) null,
  primary key (FUNCTION)
) engine=InnoDB default charset=utf8mb4

alter table WF_INSTANCE
  add column if not exists CLAIM_OWNER varchar(128) null invisible,
  add column if not exists CLAIM_EXPIRES datetime null invisible

delete from WF_CLAIM where KIND = 'INS'

alter table WF_PROCESS_SEQ
  add column if not exists ROW_ID bigint not null auto_increment invisible primary key first

alter table WF_PROCESS_BIND
  add column if not exists ROW_ID bigint not null auto_increment invisible primary key first

alter table WF_PROCESS_METRIC
  add column if not exists ROW_ID bigint not null auto_increment invisible primary key first

alter table WF_INSTANCE_NODE
  add column if not exists ROW_ID bigint not null auto_increment invisible primary key first

alter table WF_INSTANCE_LOG
  add column if not exists ROW_ID bigint not null auto_increment invisible primary key first

alter table WF_SYSTEM_LOG
  add column if not exists ROW_ID bigint not null auto_increment invisible primary key first

alter table WF_SETTINGS
  add column if not exists ROW_ID bigint not null auto_increment invisible primary key first

alter table WF_ROLE
  add column if not exists ROW_ID bigint not null auto_increment invisible primary key first

alter table WF_USER_ROLE
  add column if not exists ROW_ID bigint not null auto_increment invisible primary key first

insert into WF_SETTINGS (SECTION, IDENTIFIER, VAL)
  select 'INTEGRATIONS', 'UNSIGNEDTAGS', 'ON' from WF_SETTINGS S
  where S.SECTION = 'SYSTEM' and S.IDENTIFIER = 'STATUS'
  and not exists (select 1 from WF_SETTINGS W
  where W.SECTION = 'INTEGRATIONS' and W.IDENTIFIER = 'UNSIGNEDTAGS')
  limit 1

insert into WF_SETTINGS (SECTION, IDENTIFIER, VAL)
  select S.SECTION, S.IDENTIFIER, S.VAL from (
  select 'SYSTEM' as SECTION, 'STATUS' as IDENTIFIER, 'ON' as VAL
  union all select 'SYSTEM', 'EMAIL_ID', '0'
  union all select 'OPTIONS', 'DELETECONFIRM', '-1'
  union all select 'CONNECTIONS', 'CORPTYPE', ''
  union all select 'CONNECTIONS', 'CORPHOST', ''
  union all select 'CONNECTIONS', 'CORPNAME', ''
  union all select 'CONNECTIONS', 'CORPUSERID', ''
  union all select 'CONNECTIONS', 'CORPPASSWORD', ''
  union all select 'CONNECTIONS', 'EMAILSERVER', ''
  union all select 'CONNECTIONS', 'EMAILPORT', '25'
  union all select 'CONNECTIONS', 'EMAILDEFAULT', ''
  union all select 'CONNECTIONS', 'EMAILUSERID', ''
  union all select 'CONNECTIONS', 'EMAILPASSWORD', ''
  union all select 'CONNECTIONS', 'EMAILTLS', 'OFF'
  union all select 'CONNECTIONS', 'EMAILCAFILE', ''
  union all select 'INTEGRATIONS', 'DBPOLEMINS', '1'
  union all select 'INTEGRATIONS', 'INTERFACETABLE', ''
  union all select 'INTEGRATIONS', 'PARMPROCESS', ''
  union all select 'INTEGRATIONS', 'PARMINSTANCE', ''
  union all select 'INTEGRATIONS', 'PARMCUSTOM', ''
  union all select 'INTEGRATIONS', 'POPHOSTNAME', ''
  union all select 'INTEGRATIONS', 'POPACCOUNTNAME', ''
  union all select 'INTEGRATIONS', 'POPPASSWORD', ''
  union all select 'INTEGRATIONS', 'MAXENGINES', '4'
  union all select 'INTEGRATIONS', 'CLAIMSECONDS', '300'
  union all select 'INTEGRATIONS', 'REPLYSENDERCHECK', 'ON'
  union all select 'INTEGRATIONS', 'POPTLS', 'OFF'
  union all select 'INTEGRATIONS', 'POPCAFILE', ''
  union all select 'INTEGRATIONS', 'REPLYKEY', ''
  union all select 'INTEGRATIONS', 'REPLYKEYPREV', ''
  union all select 'INTEGRATIONS', 'REPLYTAGDAYS', '30'
  union all select 'INTEGRATIONS', 'UNSIGNEDTAGS', 'OFF'
  union all select 'INTEGRATIONS', 'AUTHSERVID', ''
  ) S
  where not exists (select 1 from WF_SETTINGS W
  where W.SECTION = S.SECTION and W.IDENTIFIER = S.IDENTIFIER)

insert into WF_SETTINGS (SECTION, IDENTIFIER, VAL)
  select 'CONNECTIONS', 'EMAILCOPYFROM', D.VAL from WF_SETTINGS D
  where D.SECTION = 'CONNECTIONS' and D.IDENTIFIER = 'EMAILDEFAULT'
  and not exists (select 1 from WF_SETTINGS W
  where W.SECTION = 'CONNECTIONS' and W.IDENTIFIER = 'EMAILCOPYFROM')

insert into WF_FUNCTION (FUNCTION, FUNCTION_DESC)
  select F.FUNCTION, F.FUNCTION_DESC from (
  select 'Connections' as FUNCTION,
  'Change the corporate database and the mail server settings.' as FUNCTION_DESC
  union all select 'Integrations',
  'Set the polling of the agent, the interface table and the reply mailbox; start or stop the agent.'
  union all select 'Roles', 'Maintain roles and the functions they grant.'
  union all select 'Users', 'Maintain users, their passwords and their roles.'
  union all select 'Emails', 'Maintain e-mail templates.'
  union all select 'SQL Functions', 'Maintain the named SQL functions used by binds.'
  union all select 'Options', 'Change the options of the administrator.'
  union all select 'Process Log', 'View and edit process instances and their log.'
  union all select 'System Log', 'View the system log.'
  union all select 'Run Metrics', 'Check the service-level metrics of the processes.'
  ) F
  where not exists (select 1 from WF_FUNCTION W where W.FUNCTION = F.FUNCTION)

insert into WF_ROLE (ROLE, FUNCTION)
  select 'Administrator', F.FUNCTION from WF_FUNCTION F
  where not exists (select 1 from WF_ROLE R
  where R.ROLE = 'Administrator' and R.FUNCTION = F.FUNCTION)

insert into WF_ROLE (ROLE, FUNCTION)
  select 'Demo User', F.FUNCTION from WF_FUNCTION F
  where F.FUNCTION in ('Process Log', 'System Log', 'Emails', 'SQL Functions')
  and not exists (select 1 from WF_ROLE R
  where R.ROLE = 'Demo User' and R.FUNCTION = F.FUNCTION)
