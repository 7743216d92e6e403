#include "app/xpl_page.h"

#include <QEvent>
#include <QSplitter>
#include <QTreeWidget>
#include <algorithm>

#include "app/text.h"
#include "ui_main_window.h"

namespace {

void addNodes(QTreeWidgetItem* parent, const std::vector<trelvix::TreeNode>& nodes) {
  for (const trelvix::TreeNode& node : nodes) {
    auto* item = new QTreeWidgetItem(parent, QStringList(fromBytes(node.text)));
    addNodes(item, node.children);
  }
}

}  // namespace

XplPage::XplPage(const Ui::TfMain& form, const trelvix::Controls& controls)
    : form_(form), controls_(controls) {
  form.tvXPL->installEventFilter(this);
  setTreeWidth(treeWidth_);
  connect(form.splXPL, &QSplitter::splitterMoved, this,
          [this] { treeWidth_ = form_.splXPL->sizes().value(0); });
}

void XplPage::show() {
  QStringList lines;
  lines.reserve(static_cast<qsizetype>(controls_.mXPL.size()));
  for (const std::string& line : controls_.mXPL) lines << fromBytes(line);
  form_.mXPL->setPlainText(lines.join('\n'));
  form_.mXPL->setVisible(controls_.mXPLVisible);
  form_.tvXPL->clear();
  for (const trelvix::TreeNode& root : controls_.tvXPL) {
    auto* item = new QTreeWidgetItem(form_.tvXPL, QStringList(fromBytes(root.text)));
    addNodes(item, root.children);
  }
}

// The text view gets what the splitter has beside the tree: sizes that add up to more or less
// would be scaled, the tree's with them.
void XplPage::setTreeWidth(int width) {
  treeWidth_ = width;
  QSplitter* const split = form_.splXPL;
  const int room = split->width() - split->handleWidth();
  split->setSizes({width, std::max(1, room - width)});
}

// What the tree shows is its width from then on.
bool XplPage::eventFilter(QObject* watched, QEvent* e) {
  if (watched == form_.tvXPL && e->type() == QEvent::Resize && form_.tvXPL->isVisible())
    treeWidth_ = form_.tvXPL->width();
  return QObject::eventFilter(watched, e);
}
