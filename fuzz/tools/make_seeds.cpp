// Writes seeds for the fuzz targets whose inputs the programs themselves make: drawings
// (the diagram's writer), profile files (the administrator's profile writer), catalog
// files, reply bodies with the engine's instance tag, scrambled texts, and bind and
// custom-info texts as the designer stores them. Usage: fuzz_make_seeds CORPUSDIR
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "email.h"
#include "frame/catalog.h"
#include "inifile.h"
#include "procs.h"
#include "textform.h"
#include "uEncrypt.h"

namespace {

// Set once from argv before the first put().
std::string corpus;

// Creates the target's directory as needed and writes in binary, so NUL bytes in seeds survive.
void put(const std::string& target, const std::string& name, const std::string& bytes) {
  std::filesystem::create_directories(corpus + "/" + target);
  std::ofstream(corpus + "/" + target + "/" + name, std::ios::binary) << bytes;
}

// A file that cannot be opened yields an empty string.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

diagram::Block block(const char* name, diagram::BlockKind kind, double x, double y,
                     const char* text) {
  diagram::Block b;
  b.name = name;
  b.kind = kind;
  b.x = x;
  b.y = y;
  b.text = text;
  return b;
}

// Uses a gradient, a shadow, a bold font family, non-ASCII text, a clear brush, a dashed pen and
// three arrow-head kinds.
diagram::Diagram expenseDrawing() {
  using namespace diagram;
  Diagram d;
  Block start = block("Terminal1", BlockKind::Terminal, 40, 20, "Start");
  Block mail = block("Action1", BlockKind::Action, 40, 120, "Email approver\nwith the claim");
  Block ask = block("Decision1", BlockKind::Decision, 40, 240, "Approved?");
  ask.gradient = GradientStyle::Vertical;
  ask.shadow = true;
  ask.font.bold = true;
  ask.font.family = "DejaVu Sans";
  Block note = block("Comment1", BlockKind::Comment, 300, 240, "Grüße: the reply decides");
  note.brush = BrushStyle::Clear;
  note.pen.style = LineStyle::Dash;
  Block done = block("Terminal2", BlockKind::Terminal, 40, 380, "End");
  for (Block* b : {&start, &mail, &ask, &note, &done}) (void)d.addBlock(*b);
  (void)d.addLine(
      {"FlowLine1", {"Terminal1", 2, ArrowHead::None}, {"Action1", 0, ArrowHead::SolidArrow}, {}});
  (void)d.addLine(
      {"FlowLine2", {"Action1", 2, ArrowHead::None}, {"Decision1", 0, ArrowHead::SolidArrow}, {}});
  (void)d.addLine({"FlowLine3",
                   {"Decision1", 2, ArrowHead::Ellipse},
                   {"Terminal2", 0, ArrowHead::LineArrow},
                   {LineStyle::DashDot, 2, 0xffff0000}});
  return d;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  corpus = argv[1];

  put("diagram_text", "expense.vltd", diagram::writeDiagram(expenseDrawing()));
  put("diagram_text", "empty.vltd", diagram::writeDiagram(diagram::Diagram()));

  // Profiles as the administrator writes them.
  const std::string dir = std::filesystem::temp_directory_path() / "vlt-fuzz-seeds";
  std::filesystem::create_directories(dir);
  // Any vlt.ini left by an earlier run is removed, so it cannot end up in the seed.
  std::filesystem::remove(dir + "/vlt.ini");
  setenv("VLT_CONFIG_DIR", dir.c_str(), 1);
  (void)vlt::writeProfile("Workflow", {"MySQL", "127.0.0.1:3306", "vlt", "vlt", "secret"});
  (void)vlt::writeProfile("Test Profile", {"MySQL", "db.example", "vlt_test", "clerk", "p=ss;w"});
  put("profile_file", "vlt.ini", readFile(dir + "/vlt.ini"));
  // The NUL separates the profile text from the section, key and value of an edit, split at tabs
  // as profile_file expects.
  put("profile_file", "vlt-edit.ini",
      readFile(dir + "/vlt.ini") + std::string(1, '\0') + "Workflow\thost\tother:3307");
  put("profile_file", "scrambler.ini",
      "; machine constants\r\n[scrambler]\r\nkey=0x1234\r\nmultiplier=7\r\n");

  using vlt::admin::CatalogEntry;
  // Two levels of categories, one of them empty, with a process entry and an editable entry.
  QList<CatalogEntry> tree{
      {vlt::admin::kCategory,
       "Finance",
       {{vlt::admin::kProcessEntry, "Expense claim", {}},
        {vlt::admin::kCategory, "Travel", {{vlt::admin::kEditableEntry, "Notes: see wiki", {}}}}}},
      {vlt::admin::kCategory, "Personal", {}}};
  put("catalog_file", "wf_catalog", vlt::admin::formatCatalog(tree).toStdString());

  const std::string tag = "vlt:" + vlt::scramble("Workflow\\Expense claim\\42");
  const std::string body = vlt::engine::bodyWithTag("Please approve.\nThank you", tag);
  put("instance_tag", "sent-body", body);
  // The reply quotes the sent body after a blank line, so the tag appears behind a quote prefix.
  put("instance_tag", "reply-body", "Approved\r\n\r\n> " + body);
  put("scrambler", "tag", vlt::scramble("Workflow\\Expense claim\\42"));
  put("scrambler", "password", vlt::scramble("Demo-Pass-4711"));

  // nul separates parts; nul or one also opens the bind_substitution and custom_info seeds as
  // their first byte.
  const std::string nul(1, '\0'), one(1, '\1');
  put("request_values", "values",
      "approve 42  \tnext" + nul + "\"Lee, Ann\" <ann@x.org>; clerk@veltara.test, Bob <b@y>");
  put("bind_substitution", "quoted",
      nul + "UPDATE t SET a = ':A', b = :B /* :A */ -- :A\nWHERE c = \":A\"" + nul + ":A" + nul +
          "O'Brien\\");
  put("bind_substitution", "function",
      one + "parameter.Amount(1,2)" + nul + ":Amount" + nul + "42.50");
  put("custom_info", "direct",
      nul + "Compressed=True,UseSSL=False,ReadTimeout=30,\"CAFile=/etc/ssl/a,b.pem\"");
  put("custom_info", "embedded", one + "--datadir=/var/lib/x\r\n--skip-grant-tables\n");
  // Metadata rows as MariaDB 10.11 gives them (SHOW DATABASES, SHOW FULL TABLES,
  // SHOW FULL COLUMNS, SHOW INDEX); the first byte picks the cursor, the second the types.
  const auto rows = [&](uint8_t kind, std::initializer_list<const char*> values) {
    // The kind byte, then a zero type byte, so in meta_cursors every bit is clear and all columns
    // take kTypes[0]; values are joined by NUL with none after the last.
    std::string out{char(kind), '\0'};
    bool first = true;
    for (const char* v : values) {
      if (!first) out += nul;
      out += v;
      first = false;
    }
    return out;
  };
  put("meta_cursors", "databases", rows(0, {"information_schema", "vlt_test", "mysql"}));
  put("meta_cursors", "tables", rows(1, {"wf_process", "BASE TABLE", "wf_view", "VIEW"}));
  // 2 | 0 = 2: the columns cursor with filter 0, so Direct, is41 on and filter >> 2 = 0; the 18
  // values fill two rows of nine columns, "\1" marking NULL.
  put("meta_cursors", "columns",
      rows(2 | (1 << 2) * 0,
           {"id", "int(11)", "\1", "NO", "PRI", "\1", "auto_increment", "select,insert", "", "name",
            "varchar(64)", "utf8mb4_general_ci", "YES", "", "NULL", "", "select", "the name"}));
  // The 20 values fill two rows of the ten index columns.
  put("meta_cursors", "indices",
      rows(3, {"wf_process", "0", "PRIMARY", "1", "id",   "A", "2", "\1", "",    "BTREE",
               "wf_process", "1", "by_name", "1", "name", "D", "0", "8",  "YES", "BTREE"}));
  return 0;
}
