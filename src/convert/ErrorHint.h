// The explanation of an item's check state, as the correction dialog and the command line show it.
#pragma once

#include <QString>

// One line per problem flag, joined by CR LF; empty for a clean item.
QString ItemErrorHint(int state, int userPathLength);
