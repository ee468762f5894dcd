Hello @FromName,

this is the ping robot of @MyAddr. Your message reached us on @Date;
this is how it came:

@MsgHeader
@MsgKludges
@MsgVias

@Tearline
@Origin
