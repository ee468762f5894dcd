// The files attached to a message with the Att attribute: its subject lists
// their names, separated by spaces. Bare names live in the file inbound in
// force (CurrentFileInbound, see rule_settings.h). Names are OEM text; they
// reach the file system converted to its charset, and log lines show them
// as the message has them.
//
// All operations return 1 for success and 0 for failure; a subject without
// names is a failure (AttachSize: -1). A missing file is only logged, except
// by AttachesExist.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class cMSG;

// The words of the subject in order (leading, trailing and repeated spaces
// ignored).
std::vector<std::string> AttachNames(const cMSG& message);

// Runs the operation on each name; stops with 0 at the first name it fails
// for; 1 when all succeeded (0 when there is no name at all).
int ForEachAttach(const std::function<int(const std::string& name)>& operation,
                  const cMSG& message);

// A name with a path separator ("\" or "/") or ":" unchanged; any other name
// with the file inbound in front (bare when none is set). OEM text.
std::string ResolveAttach(std::string_view name);

// The name's file part: the text after its last separator, else after its
// last ":", else the whole name.
std::string AttachFilePart(std::string_view name);

// A message without the Local attribute came from another node, which
// cannot know this node's directories: its attach names may only denote
// files inside the file inbound in force. Any other name is not attached,
// moved, copied or deleted; false, with a log line, for such a name.
bool AttachAllowed(const cMSG& message, std::string_view name);

// Total size of the attached files; a missing file adds 0. -1 when there is
// no name or a file cannot be read (logged).
long long AttachSize(const cMSG& message);

// Every attached file exists as a regular file (and, with SkipHiddenFiles,
// is not hidden).
int AttachesExist(const cMSG& message);

// Delete, move and copy leave the names that AttachAllowed refuses alone.
int DeleteAttaches(const cMSG& message);

// The subject becomes the names moved to the directory (an empty directory
// strips the paths); the files stay where they are. Refused when the new
// subject would be longer than 71 characters.
int ChangeAttachPath(cMSG& message, std::string_view directory);

// Moves the files into the directory; the new subject is checked before any
// file moves and stored only when every move succeeded.
int MoveAttaches(cMSG& message, std::string_view directory);

// Copies the files into the directory, replacing files there.
int CopyAttaches(const cMSG& message, std::string_view directory);
