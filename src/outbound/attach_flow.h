// The files attached to a message, listed in or taken off a loaded flow
// list (FlowList). The flow line of a file is its resolved path in the
// file-system charset, made absolute (FlowLine), preceded by
// "^" when the message has KFS (the mailer deletes the file after sending),
// else "#" when it has TFS (the mailer truncates it), else nothing.
#pragma once

class cMSG;
class FlowList;

// Adds one line per attached file. 1 when the subject names files, else 0.
int AttachesToFlow(const cMSG& message, FlowList& flows);

// Marks the lines of the attached files as sent ("~"). 1 when the subject
// names files, else 0.
int AttachesFromFlow(const cMSG& message, FlowList& flows);
