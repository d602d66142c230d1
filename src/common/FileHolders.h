// Which other processes have a file open. A lock says nothing about a program that runs under a Windows
// compatibility layer: that layer keeps the Windows share mode in its own server process, which holds the
// file open without a lock; the open descriptors of the processes tell.
#pragma once

#include <QString>

#include <vector>

struct TFileHolder {
  long long ProcessID = 0;
  QString Program;  // the process's command name, or its executable's file name when that is unknown
};

// The processes other than self that have path open, as far as the descriptor lists under procRoot (a
// process file system laid out as /proc) let this user see; lowest process id first. A descriptor counts
// when it names the file's canonical path or leads to the same device and inode. Empty when path does not
// exist or procRoot cannot be read.
std::vector<TFileHolder> FindFileHolders(const QString& path,
                                         const QString& procRoot = QStringLiteral("/proc"),
                                         long long self = -1);  // -1: this process
