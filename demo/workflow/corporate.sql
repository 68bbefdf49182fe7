-- A little business data in the corporate database: customers and their orders.
create table CUSTOMER (
  ID int primary key,
  NAME varchar(80) not null,
  EMAIL varchar(120) not null
);
insert into CUSTOMER values
  (1, 'Ann Lee', 'ann@example.org'),
  (2, 'Sean O''Brien', 'sean@example.org');

create table ORDERS (
  ID int primary key,
  CUSTOMER_ID int not null,
  AMOUNT decimal(10,2) not null
);
insert into ORDERS values (1001, 1, 240.00), (1002, 2, 1850.00);

-- Who reviews what; the demo's run script fills in the reviewers' addresses.
create table REVIEWER (
  AREA varchar(20) not null,
  EMAIL varchar(120) not null
);
