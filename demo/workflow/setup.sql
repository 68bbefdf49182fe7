-- The demo's two databases and its own user, created anew on every run.
drop database if exists vlt_wfdemo;
drop database if exists vlt_wfdemo_corp;
create database vlt_wfdemo character set utf8mb4;
create database vlt_wfdemo_corp character set utf8mb4;
create user if not exists 'vltdemo'@'%' identified by 'Demo-Pass-4711';
create user if not exists 'vltdemo'@'localhost' identified by 'Demo-Pass-4711';
grant all privileges on vlt_wfdemo.* to 'vltdemo'@'%';
grant all privileges on vlt_wfdemo_corp.* to 'vltdemo'@'%';
grant all privileges on vlt_wfdemo.* to 'vltdemo'@'localhost';
grant all privileges on vlt_wfdemo_corp.* to 'vltdemo'@'localhost';
