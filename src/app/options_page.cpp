/*
 * Binds the controls of the Options page to the options model. The constructor connects each
 * control's change signal to one field of the model, while show() sets the controls from the model
 * and so fires those same signals. The form and the model are held by reference, so both must
 * outlive this object.
 */
#include "app/options_page.h"

#include <algorithm>
#include <utility>

#include "app/text.h"
#include "ui_main_window.h"

OptionsPage::OptionsPage(const Ui::TfMain& form, trelvix::Options& options)
    : form_(form), options_(options) {
  trelvix::Options& opt = options_;
  // What the user types is held to five characters again once a long stored text is shorter.
  for (QLineEdit* edit : {form.eVideoExt, form.eAudioExt, form.eSubExt}) {
    // textEdited comes from the user's typing and not from setText(), so a long text set by show()
    // is not cut. The limit shrinks with the text: eight characters less one give max(5, 7) = 7,
    // and from five on it stays at five.
    connect(edit, &QLineEdit::textEdited, this, [edit](const QString& t) {
      edit->setMaxLength(std::max<int>(kExtensionLength, static_cast<int>(t.size())));
    });
  }
  connect(form.eVideoExt, &QLineEdit::textChanged, this,
          [&opt](const QString& t) { opt.videoExt = toBytes(t); });
  connect(form.eAudioExt, &QLineEdit::textChanged, this,
          [&opt](const QString& t) { opt.audioExt = toBytes(t); });
  connect(form.eSubExt, &QLineEdit::textChanged, this,
          [&opt](const QString& t) { opt.subExt = toBytes(t); });
  connect(form.eWorkdir, &QLineEdit::textChanged, this,
          [&opt](const QString& t) { opt.workdir = toBytes(t); });
  connect(form.cbContinue, &QCheckBox::toggled, this, [&opt](bool on) { opt.continueParts = on; });
  connect(form.cbFastCheck, &QCheckBox::toggled, this, [&opt](bool on) { opt.fastCheck = on; });
  connect(form.cbCountFr, &QCheckBox::toggled, this, [&opt](bool on) { opt.countFrames = on; });
  connect(form.cbSupAlso, &QCheckBox::toggled, this, [&opt](bool on) { opt.supAlso = on; });
}

void OptionsPage::show() {
  const trelvix::Options opt = options_;  // the edits write back as they change
  for (auto [edit, text] :
       {std::pair{form_.eVideoExt, opt.videoExt}, std::pair{form_.eAudioExt, opt.audioExt},
        std::pair{form_.eSubExt, opt.subExt}}) {
    const QString shown = fromBytes(text);
    // The limit goes first, because QLineEdit cuts a text longer than its maximum length.
    edit->setMaxLength(std::max<int>(kExtensionLength, static_cast<int>(shown.size())));
    edit->setText(shown);
  }
  form_.eWorkdir->setText(fromBytes(opt.workdir));
  form_.cbContinue->setChecked(opt.continueParts);
  form_.cbFastCheck->setChecked(opt.fastCheck);
  form_.cbCountFr->setChecked(opt.countFrames);
  form_.cbSupAlso->setChecked(opt.supAlso);
}
