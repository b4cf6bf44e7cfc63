/*
 * Shows an AITab for the given settings and finds its controls by object name, with a null pointer
 * when none is found. Construction and each click wait in settle until the tab no longer waits for
 * the keyring, so later checks see the finished state.
 */
#pragma once

// The AI tab on screen, with its controls found by name.

#include "Vantorel/gui/settings/AITab.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace vantorel::test {

struct AITabView {
    std::unique_ptr<AITab> tab;

    explicit AITabView(AppSettings& settings) : tab(std::make_unique<AITab>(settings)) {
        tab->show();
        settle();
    }
    // Until the keyring has answered the tab's reads and stores.
    void settle() const {
        // When the 60 second wait runs out, the test is marked failed but keeps running.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !tab->isWaitingForKeyring(); }, 60000));
    }
    void clickToggle() const {
        toggle()->click();
        settle();
    }
    void clickSave() const {
        save()->click();
        settle();
    }
    QCheckBox* toggle() const { return tab->findChild<QCheckBox*>("claudeEnabled"); }
    QWidget* keySection() const { return tab->findChild<QWidget*>("apiKeySection"); }
    QLineEdit* field() const { return tab->findChild<QLineEdit*>("apiKeyInput"); }
    QPushButton* save() const { return tab->findChild<QPushButton*>("saveAPIKey"); }
    QLabel* notSaved() const { return tab->findChild<QLabel*>("apiKeyNotSaved"); }
    // The old text is selected and deleted with Backspace before typing, so the new text arrives
    // through key events as a user's edit would.
    void retype(const QString& text) const {
        field()->selectAll();
        QTest::keyClick(field(), Qt::Key_Backspace);
        QTest::keyClicks(field(), text);
    }
};

} // namespace vantorel::test
