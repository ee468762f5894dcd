// The checks and the stores of the global statements, run when a statement
// is complete (grammar.cpp gives their forms). Each returns 0 when the
// statement is accepted and -1 after reporting why it is not.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "config/keywords.h"
#include "ftn/ftn_addr.h"

// A flag statement ("UseOwnZone", "ForceINTL", ... "UseASO").
int FlagStatement(Kw kw);

int LogFileStatement(const std::string& name);
int LogLevelStatement(std::uint32_t level);
int TimeStampFileStatement(const std::string& name);
int SemaphoreStatement(std::uint32_t wait, const std::string& name);
int TrafficLogStatement(const std::string& name);
int TrafficLogTemplateStatement(const std::string& name);

int AddressStatement(const FtnAddr& addr);
int AkaStatement(const FtnAddr& own, const FtnAddr& dest_mask);
int SysopNameStatement(const std::string& name);
int OriginStatement(const std::string& text);
int TearlineStatement(const std::string& text);
// sign: '+', '-' or 0 when none was written.
int UtcStatement(char sign, std::uint32_t hours);

int NodelistStatement(const std::string& name, std::optional<std::uint32_t> zone);
int NodelistPathStatement(const std::string& path);
int IndexFileStatement(const std::string& name);
// "StateDir:": where the MSGID serial file and the default nodelist index go.
int StateDirStatement(const std::string& dir);
int MaxNodelistAgeStatement(std::uint32_t days);
// "MaxOutboundAge:" hours: what waits longer in the outbound is stuck.
int MaxOutboundAgeStatement(std::uint32_t hours);
int CheckPointsStatement(Kw mode);

int OutboundStatement(const std::string& dir);
int APktDirStatement(const std::string& dir);
int TempMailStatement(const std::string& name);
// The length check made as soon as the password has been read.
int PasswordLengthCheck(const std::string& password);
int PasswordStatement(const std::string& password, const FtnAddr& addr);
int KillRoutedMessageStatement(Kw mode);
int BadMessagesStatement(Kw mode, const std::string& base_name);

// The settings of the current ScanDir block once one exists, else global.
int MaxAgeStatement(std::uint32_t days);
int MaxAttachSizeStatement(std::uint32_t size);
int LoopStrStatement(const std::string& text);
int FileInboundStatement(const std::string& dir);
