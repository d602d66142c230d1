// Legacy databases for the engine's tests, built by kvd-make from item trees.
#pragma once

#include "ModelBuilder.h"

#include "convert/ConversionSession.h"

#include <QString>

#include <vector>

// A path "UserDB.kvd" in a fresh folder of its own, removed when the test program ends.
QString NewDatabasePath();

// Writes the items as a kvd-make description and builds the database; throws std::runtime_error with
// kvd-make's message when it fails.
void MakeDatabase(const std::vector<TModelNode>& items, const QString& kvdPath);
void MakeDatabaseFromJson(const QByteArray& json, const QString& kvdPath);

// Builds the session's database from items and scans it, as the wizard does before the first check.
void ScanModel(TConversionSession& session, const std::vector<TModelNode>& items);
