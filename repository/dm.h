// Tdm: the shared data module, one per program. It owns the connection components VLT
// (workflow database) and CORP (corporate database) and one query per purpose, each
// bound to one connection, and knows where the SQL runner's reports go. Single
// threaded: the module and everything in it serve the thread that made it.
#pragma once

#include "connection.h"
#include "query.h"
#include "reportsink.h"

namespace vlt {

class Tdm {
 public:
  // Connections start with the MySQL defaults of the vendor table and no login prompt.
  // `sink` receives the SQL runner's reports and must outlive the module; nullptr
  // drops them.
  explicit Tdm(SqlReportSink* sink = nullptr) : sink_(sink) {}
  Tdm(const Tdm&) = delete;
  Tdm& operator=(const Tdm&) = delete;

  SqlReportSink* reportSink() const { return sink_; }
  void setReportSink(SqlReportSink* sink) { sink_ = sink; }

  // The connections come first so that they outlive the queries made on them.
  dbx::Connection VLT;
  dbx::Connection CORP;

  // Workflow connection.
  dbx::Query sqlVLT{VLT};       // general query (the engine's walk)
  dbx::Query sqlVLT2{VLT};      // second general query (the engine's node executor)
  dbx::Query sqlSettings{VLT};  // settings read and write
  dbx::Query sqlLog{VLT};       // the system log, so a log row never disturbs another query
  dbx::Query sqlEmail{VLT};     // building e-mails (templates, binds)
  dbx::Query sqlFunction{VLT};  // building functions (SQL functions, node results)

  // Corporate connection.
  dbx::Query sqlCORP{CORP};          // general query
  dbx::Query sqlCorpEmail{CORP};     // recipient queries of e-mails
  dbx::Query sqlCorpFunction{CORP};  // statements of function binds

 private:
  SqlReportSink* sink_;
};

}  // namespace vlt
