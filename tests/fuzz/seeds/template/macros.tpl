To: @ToName @ToAddr, from @FromName @FromAddr
Subject: @Subject @@ @NoSuchMacro @
Date: @MsgDate @MsgTime size @MsgAttachSize
@MsgBody
@Sysop @MaxAge @Origin
