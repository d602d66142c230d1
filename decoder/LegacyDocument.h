// A decoded legacy document: the content of a body, with texts still in windows-1251 and pointing into it.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct TLegacyPosition {
  std::string_view Code, Name, Unit;
  double Quantity = 0, Price = 0;
  int64_t Amount = 0;  // kopecks
};

struct TLegacyChapter {
  std::string_view Name;
  std::vector<TLegacyPosition> Positions;
  int64_t Total = 0;  // kopecks
};

struct TLegacyDocument {
  uint16_t Kind = 0;
  std::string_view Title;
  std::vector<TLegacyChapter> Chapters;
  int64_t Total = 0;  // kopecks
  std::vector<std::string_view> Links;
};

// A body that is not a valid document; the message (UTF-8) says which check failed and where.
class EBodyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Checks the whole body and returns its content; raises EBodyError. The result points into body.
TLegacyDocument DecodeLegacyBody(std::string_view body);

// Kopecks as roubles with two decimals: "-12.05".
std::string RoublesText(int64_t kopecks);

// The XML document in windows-1251, line by line as docs/legacy-body-format.md shows it.
std::string LegacyDocumentXml(const TLegacyDocument& document);
