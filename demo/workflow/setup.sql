-- The demo's two databases and its own user, created anew on every run.
drop database if exists vlt_demo;
drop database if exists vlt_demo_corp;
create database vlt_demo character set utf8mb4;
create database vlt_demo_corp character set utf8mb4;
create user if not exists 'vltdemo'@'%' identified by 'Demo-Pass-4711';
create user if not exists 'vltdemo'@'localhost' identified by 'Demo-Pass-4711';
grant all privileges on vlt_demo.* to 'vltdemo'@'%';
grant all privileges on vlt_demo_corp.* to 'vltdemo'@'%';
grant all privileges on vlt_demo.* to 'vltdemo'@'localhost';
grant all privileges on vlt_demo_corp.* to 'vltdemo'@'localhost';
