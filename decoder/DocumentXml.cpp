// One element per line, each start tag whole on its line: the conversion edits this XML as text, line by
// line, so the line shape is as much a part of the output as the content.
#include "decoder/BodyFormat.h"
#include "decoder/LegacyDocument.h"

#include <array>
#include <charconv>
#include <cstdio>

namespace {

constexpr std::string_view kEol = "\r\n";

// Document-type identifiers of the new format for the legacy kinds 6 to 11.
constexpr std::array<std::string_view, 6> kDocumentTypes = {
    "{2B0470FD-477C-4359-9F34-EEBE36B7D340}",  // sitLorva -> sdtLorva
    "{2B0470FD-477C-4359-9F34-EEBE36B7D345}",  // sitObjLorva -> sdtObjLorva
    "{2B0470FD-477C-4359-9F34-EEBE36B7D346}",  // sitConsCalc -> sdtConsCalc
    "{2B0470FD-477C-4359-9F34-EEBE36B7D348}",  // sitCennik -> sdtCennik
    "{2B0470FD-477C-4359-9F34-EEBE36B7D347}",  // sitIndexes -> sdtIndexes
    "{2B0470FD-477C-4359-9F34-EEBE36B7D349}",  // sitResSummary -> sdtResSummary
};

// Line breaks and tabs become character references, so no value spans lines or loses its blanks.
void AppendEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      case '\t':
        out += "&#x9;";
        break;
      case '\n':
        out += "&#xA;";
        break;
      case '\r':
        out += "&#xD;";
        break;
      default:
        out += c;
    }
  }
}

// The shortest text that reads back as the same double.
std::string NumberText(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

class XmlLines {
 public:
  // Starts a line: indentation and the element name.
  void Open(int depth, std::string_view name) {
    FOut.append(2 * depth, ' ');
    FOut += '<';
    FOut += name;
  }
  void Attribute(std::string_view name, std::string_view value) {
    FOut += ' ';
    FOut += name;
    FOut += "=\"";
    AppendEscaped(FOut, value);
    FOut += '"';
  }
  void EndStartTag() { EndLine(">"); }
  void EndEmpty() { EndLine("/>"); }
  void Close(int depth, std::string_view name) {
    FOut.append(2 * depth, ' ');
    FOut += "</";
    FOut += name;
    EndLine(">");
  }
  void Raw(std::string_view line) {
    FOut += line;
    FOut += kEol;
  }
  std::string Take() { return std::move(FOut); }

 private:
  void EndLine(std::string_view end) {
    FOut += end;
    FOut += kEol;
  }
  std::string FOut;
};

void WritePosition(XmlLines& xml, const TLegacyPosition& position, size_t number) {
  xml.Open(3, "Position");
  xml.Attribute("Num", std::to_string(number));
  xml.Attribute("Code", position.Code);
  xml.Attribute("Name", position.Name);
  xml.Attribute("Unit", position.Unit);
  xml.Attribute("Quantity", NumberText(position.Quantity));
  xml.Attribute("Price", NumberText(position.Price));
  xml.Attribute("Amount", RoublesText(position.Amount));
  xml.EndEmpty();
}

void WriteChapter(XmlLines& xml, const TLegacyChapter& chapter, size_t number) {
  xml.Open(2, "Chapter");
  xml.Attribute("SysID", std::to_string(number));
  xml.Attribute("Name", chapter.Name);
  xml.Attribute("Total", RoublesText(chapter.Total));
  xml.EndStartTag();
  for (size_t i = 0; i < chapter.Positions.size(); ++i) WritePosition(xml, chapter.Positions[i], i + 1);
  xml.Close(2, "Chapter");
}

}  // namespace

std::string RoublesText(int64_t kopecks) {
  const uint64_t magnitude = kopecks < 0 ? 0 - uint64_t(kopecks) : uint64_t(kopecks);
  char text[32];
  std::snprintf(text, sizeof text, "%s%llu.%02llu", kopecks < 0 ? "-" : "",
                static_cast<unsigned long long>(magnitude / 100),
                static_cast<unsigned long long>(magnitude % 100));
  return text;
}

std::string LegacyDocumentXml(const TLegacyDocument& document) {
  XmlLines xml;
  xml.Raw(R"(<?xml version="1.0" encoding="windows-1251"?>)");
  xml.Open(0, "Document");
  xml.Attribute("Generator", "kvf2xml");
  xml.Attribute("DocumentType", kDocumentTypes.at(document.Kind - LegacyBody::kFirstKind));
  xml.Attribute("Title", document.Title);
  xml.EndStartTag();

  xml.Open(1, "Chapters");
  xml.EndStartTag();
  for (size_t i = 0; i < document.Chapters.size(); ++i) WriteChapter(xml, document.Chapters[i], i + 1);
  xml.Close(1, "Chapters");

  xml.Open(1, "Totals");
  xml.Attribute("Total", RoublesText(document.Total));
  xml.EndEmpty();

  xml.Open(1, "DocLinks");
  xml.EndStartTag();
  for (std::string_view link : document.Links) {
    xml.Open(2, "DocLink");
    xml.Attribute("Link", link);
    xml.EndEmpty();
  }
  xml.Close(1, "DocLinks");
  xml.Close(0, "Document");
  return xml.Take();
}
