From: @FromName, @FromAddr
Date: @MsgDate
Subj: @Subject

@MsgBody
