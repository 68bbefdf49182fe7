-- The corporate database of the demo: employees and their managers, expense claims,
-- what a reply's first word means, and the interface table through which other
-- applications ask the agent to start a process. The run script fills in the mail
-- domain (@maildomain).
create table EMPLOYEE (
  ID int primary key,
  NAME varchar(80) not null,
  EMAIL varchar(120) not null,
  MANAGER_ID int null
);
insert into EMPLOYEE values
  (1, 'Mia Manager', concat('manager@', @maildomain), null),
  (2, 'Carl Clerk', concat('clerk@', @maildomain), 1);

create table EXPENSE_CLAIM (
  ID int primary key,
  EMPLOYEE_ID int not null,
  AMOUNT decimal(10,2) not null,
  PURPOSE varchar(120) not null
);
insert into EXPENSE_CLAIM values (7001, 2, 480.00, 'Train tickets to the Lyon trade fair');

create table REPLY_WORD (
  WORD varchar(20) primary key,
  MEANING varchar(20) not null
);
insert into REPLY_WORD values ('Yes', 'approved'), ('No', 'rejected');

create table EXPENSE_REQUEST (
  PROCESS_NAME varchar(90) null,
  INSTANCE_NO varchar(20) null,
  CUSTOM varchar(200) null
);
