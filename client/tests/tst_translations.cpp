// Qt's own texts in the client speak the clerk's language once the client
// has installed Qt's Portuguese (Brazil) catalogue: an edit's context menu
// and a work window's system menu.

#include "translations.h"

#include <QAction>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QtTest>

#include <memory>

namespace {

QStringList texts(const QMenu *menu)
{
    QStringList shown;
    for (const QAction *action : menu->actions()) {
        if (!action->isSeparator())
            shown << action->text().remove(QLatin1Char('&')).section(QLatin1Char('\t'), 0, 0);
    }
    return shown;
}

} // namespace

class TranslationsTest : public QObject
{
    Q_OBJECT

private slots:
    void qtSpeaksPortuguese();
};

void TranslationsTest::qtSpeaksPortuguese()
{
    QString error;
    QVERIFY2(installQtTranslations(&error), qPrintable(error));

    QLineEdit edit;
    const std::unique_ptr<QMenu> context(edit.createStandardContextMenu());
    const QStringList editTexts = texts(context.get());
    QVERIFY2(editTexts.contains(QStringLiteral("Desfazer")), qPrintable(editTexts.join(" | ")));
    QVERIFY2(editTexts.contains(QStringLiteral("Colar")), qPrintable(editTexts.join(" | ")));
    QVERIFY(!editTexts.contains(QStringLiteral("Undo")));

    QMdiArea area;
    QMdiSubWindow *sub = area.addSubWindow(new QWidget);
    const QStringList systemTexts = texts(sub->systemMenu());
    QVERIFY2(systemTexts.contains(QStringLiteral("Fechar")), qPrintable(systemTexts.join(" | ")));
    QVERIFY(!systemTexts.contains(QStringLiteral("Close")));
}

QTEST_MAIN(TranslationsTest)
#include "tst_translations.moc"
