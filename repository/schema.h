// Names, codes and formats of the workflow repository that more than one program uses: tables,
// instance and edge status codes, node types and flags, the settings catalogue and the
// administrator's function names. Constants only; any thread.
//
// The column SQL of WF_INSTANCE_LOG and WF_SQL_HDR is a reserved word in MySQL and
// MariaDB: statements that name it write kSqlColumn ("`SQL`").
#pragma once

#include <string_view>

namespace vlt::schema {

inline constexpr std::string_view kSqlColumn = "`SQL`";

// Instance status (WF_INSTANCE.STATUS).
inline constexpr std::string_view kInstancePending = "PND";
inline constexpr std::string_view kInstanceHeld = "HLD";
inline constexpr std::string_view kInstanceComplete = "CMP";

// Edge status (WF_INSTANCE_NODE.NODE_STATUS).
inline constexpr std::string_view kEdgeInitial = "INI";
inline constexpr std::string_view kEdgePending = "PND";
inline constexpr std::string_view kEdgeComplete = "CMP";
inline constexpr std::string_view kEdgeAlreadyComplete = "ABC";

// Node types (WF_PROCESS_NODE.NODE_TYPE), compared exactly.
inline constexpr std::string_view kNodeDecision = "Decision";
inline constexpr std::string_view kNodeEmail = "Email";
inline constexpr std::string_view kNodeSql = "SQL";
inline constexpr std::string_view kNodeFile = "File";
inline constexpr std::string_view kNodeScript = "Script";
inline constexpr std::string_view kNodeSubProcess = "SubProcess";
inline constexpr std::string_view kNodeMessage = "Message";
inline constexpr std::string_view kNodeWebService = "WebService";

// Node flags; the engine tests only these values.
inline constexpr std::string_view kEndProcessYes = "Y";
inline constexpr std::string_view kSynchronous = "S";
inline constexpr std::string_view kCreateFile = "C";

// Settings sections and identifiers (WF_SETTINGS).
inline constexpr std::string_view kSystem = "SYSTEM";
inline constexpr std::string_view kStatus = "STATUS";
inline constexpr std::string_view kEmailId = "EMAIL_ID";
inline constexpr std::string_view kOptions = "OPTIONS";
inline constexpr std::string_view kDeleteConfirm = "DELETECONFIRM";
inline constexpr std::string_view kConnections = "CONNECTIONS";
inline constexpr std::string_view kCorpType = "CORPTYPE";
inline constexpr std::string_view kCorpHost = "CORPHOST";
inline constexpr std::string_view kCorpName = "CORPNAME";
inline constexpr std::string_view kCorpUserId = "CORPUSERID";
inline constexpr std::string_view kCorpPassword = "CORPPASSWORD";
inline constexpr std::string_view kEmailServer = "EMAILSERVER";
inline constexpr std::string_view kEmailPort = "EMAILPORT";
inline constexpr std::string_view kEmailDefault = "EMAILDEFAULT";
// Beyond server, port and sender: log-in, TLS ("OFF", "TRY", "ON") and a CA file for relays
// that need them.
inline constexpr std::string_view kEmailUserId = "EMAILUSERID";
inline constexpr std::string_view kEmailPassword = "EMAILPASSWORD";  // scrambled
inline constexpr std::string_view kEmailTls = "EMAILTLS";
inline constexpr std::string_view kEmailCaFile = "EMAILCAFILE";
// The sender address of the copies the Process Log sends again (display name "Veltara").
inline constexpr std::string_view kEmailCopyFrom = "EMAILCOPYFROM";
inline constexpr std::string_view kIntegrations = "INTEGRATIONS";
inline constexpr std::string_view kDbPoleMins = "DBPOLEMINS";
inline constexpr std::string_view kInterfaceTable = "INTERFACETABLE";
inline constexpr std::string_view kParmProcess = "PARMPROCESS";
inline constexpr std::string_view kParmInstance = "PARMINSTANCE";
inline constexpr std::string_view kParmCustom = "PARMCUSTOM";
inline constexpr std::string_view kPopHostName = "POPHOSTNAME";
inline constexpr std::string_view kPopAccountName = "POPACCOUNTNAME";
inline constexpr std::string_view kPopPassword = "POPPASSWORD";
inline constexpr std::string_view kMaxEngines = "MAXENGINES";
inline constexpr std::string_view kClaimSeconds = "CLAIMSECONDS";
inline constexpr std::string_view kReplySenderCheck = "REPLYSENDERCHECK";
inline constexpr std::string_view kPopTls = "POPTLS";  // "OFF", "TRY" or "ON"
inline constexpr std::string_view kPopCaFile = "POPCAFILE";
// The signed reply tag: the repository's key and the one before it (both scrambled, never
// shown), the days a tag counts, whether tags of the older unsigned form still count
// ("ON"), and the authserv-id whose Authentication-Results a reply must carry ("" for none).
inline constexpr std::string_view kReplyKey = "REPLYKEY";
inline constexpr std::string_view kReplyKeyPrevious = "REPLYKEYPREV";
inline constexpr std::string_view kReplyTagDays = "REPLYTAGDAYS";
inline constexpr std::string_view kUnsignedTags = "UNSIGNEDTAGS";
inline constexpr std::string_view kAuthServId = "AUTHSERVID";
inline constexpr int kDefaultReplyTagDays = 30;

// Function rights of the administrator (WF_FUNCTION.FUNCTION), as the guarded commands
// check them.
inline constexpr std::string_view kFunctionNames[] = {
    "Connections",   "Integrations", "Roles",       "Users",      "Emails",
    "SQL Functions", "Options",      "Process Log", "System Log", "Run Metrics"};

// The number of user parameters that WF_PROCESS.PARMS names: the names each followed by
// ";", so the count of ";". Text after the last ";" is no name and is ignored.
int countUserParameters(std::string_view parms);

// Roles that the install script creates.
inline constexpr std::string_view kRoleAdministrator = "Administrator";
inline constexpr std::string_view kRoleDemoUser = "Demo User";

}  // namespace vlt::schema
