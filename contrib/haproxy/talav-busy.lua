-- The line a caller gets from HAProxy (talav-telnet.cfg) when every host's
-- lines are taken or no host is up: the same words the web way uses, and
-- the connection closed.
core.register_service("talav_busy", "tcp", function(applet)
  applet:send("\r\nEvery line of the board is busy. Please call again in a while.\r\n")
end)
