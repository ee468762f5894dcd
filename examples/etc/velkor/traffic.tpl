@Date  @FromName, @FromAddr -> @ToName, @ToAddr  (@MsgSize bytes) "@Subject"
