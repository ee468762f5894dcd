@MsgDate  @FromName, @FromAddr: @Subject
