// The maker's private key, kept only for the tests: it signs documents the way the maker does, so the
// built-in public key can be checked against real maker signatures.
#pragma once

#include <QByteArray>

inline QByteArray MakerPrivateKey() {
  return QByteArrayLiteral(
      "qRnHBhW6hRl6Y364Sl0A5xC5qmlpoHuC56774tjR4+hI6fTwAuRfKhvseEYoYu3LhUD7PDUP3RyA0jUGG9eZ6mxC"
      "gq5euWRIw7/HwsDXcyhDXsCOaEcCvMoYwwL3c2V1rNVjun4vjYAh6kEzRc3FREMjgvHYC+TrD8bJK7JUxYJsbkWj"
      "vdpO+vVY5pniT8HALqDM61G5HTVFtDexTf3gsB3M8SKtnn4MYJ5+mym6gGKyul4YzjOyFfrB+UG9tecPaghj5M5F"
      "Uv/BY40YDDL0V9DebDNCjUUpCbqpYUPZw9t+nF+He4xfXbG/5Xrgw5/FEU8m12pU8YR5W7QFbydmuQ==?AIVy+p+"
      "GzVhuTYS6ZSfBodg3IXtgqKZZIY3f7dbputQ7sG9TXNQb4h4R3u9y0P1phKwGYTh5yTfAYo/TT9wLeSGfOZDdvp6"
      "pYYrIQeLnHnpNqFrbCgPKB7TzPei7pDD/VxejtljqwKicyePC+92N4/8r7fO7j34BddAGmHESHj9ZjHM6TBQB40L"
      "BbLXqci5fxTKUA8SwbxJybj44w+QzFsmPxIst3YNjnl8X/dYkFhVAmDiUNvte0ZdxrkX1ajq+Wk1G6WRnSSD/evZ"
      "GpBL5/0PtUv9LOe+PbgogGZGLPhU9glVRBuFHt/9vWTyfs8g27+mMyR4Tb/k/zaI6p4Q2hw==");
}
