/*
 * Turns byte strings into QString for display and QString into file-name bytes.
 */
#include "app/text.h"

#include <QFile>
#include <QStringDecoder>

QString fromBytes(std::string_view bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QByteArrayView view(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QString text = utf8(view);
  if (!utf8.hasError()) return text;
  // One invalid byte, such as 0xFF, sends the whole text here.
  return QString::fromLatin1(view);
}

std::string toBytes(const QString& text) {
  return QFile::encodeName(text).toStdString();
}
