Hello @FromName,

this is the robot of @MyAddr. Your message "@Subject"
reached us on @MsgDate. This reply was written automatically.
