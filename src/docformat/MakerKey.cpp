/*
 * Supplies the maker's fixed organisation name and public key text, which signature checks compare
 * against.
 */
#include "docformat/MakerKey.h"

QString MakerOrgName() { return QStringLiteral("ООО \"Альтум\""); }

// One literal holds both numbers as Base64, split at its single '?', in the form RSAKeyFromStr
// parses.
QByteArray MakerPublicKey() {
  return QByteArrayLiteral(
      "qRnHBhW6hRl6Y364Sl0A5xC5qmlpoHuC56774tjR4+hI6fTwAuRfKhvseEYoYu3LhUD7PDUP3RyA0jUGG9eZ6mxC"
      "gq5euWRIw7/HwsDXcyhDXsCOaEcCvMoYwwL3c2V1rNVjun4vjYAh6kEzRc3FREMjgvHYC+TrD8bJK7JUxYJsbkWj"
      "vdpO+vVY5pniT8HALqDM61G5HTVFtDexTf3gsB3M8SKtnn4MYJ5+mym6gGKyul4YzjOyFfrB+UG9tecPaghj5M5F"
      "Uv/BY40YDDL0V9DebDNCjUUpCbqpYUPZw9t+nF+He4xfXbG/5Xrgw5/FEU8m12pU8YR5W7QFbydmuQ==?s/pzCpG"
      "jUgBnWXBFnW3h+++5UjJDzCGu/yeacq5Ly2mTb5Tu4Mnmhrj5V3c9Oftf9zKlN5f4jqXotqAV1pAisGQuJo+tnu5"
      "uknXFz0T5kx+WprgVbCwunL3811SQpX2aZ6RWG8orLu/ZWHoNlZpTbMsDLG0BbR/WiUn0Hr+Xtxc=");
}
