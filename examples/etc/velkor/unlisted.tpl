Dear @FromName,

your message to @ToName at @ToAddr could not be delivered: @ToAddr is not
in the nodelist of @MyAddr. The message stays here for the sysop,
@Sysop. Please check the address and write again.

@MsgHeader

@Tearline
@Origin
