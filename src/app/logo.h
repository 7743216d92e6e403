// The little picture at the bottom of the window: our own drawing of a disc and "HD DVD".
#pragma once

#include <QWidget>

class Logo : public QWidget {
  Q_OBJECT
 public:
  explicit Logo(QWidget* parent = nullptr);

  static constexpr const char* kText = "HD DVD";

 protected:
  void paintEvent(QPaintEvent* event) override;
};
