#pragma once

#include "intakestate.h"
#include "intaketask.h"

#include <QByteArray>
#include <QCoroTask>
#include <QMessageBox>
#include <QObject>
#include <QPointer>

class Model;
class OllamaService;
class QDialog;
class QWidget;
class ValidationSheetView;

// The main window's résumé intake: its state, the start of every intake, the validation
// sheet and the intake error alert, all shown over the window it is given. The window
// owns it; the model and the language-model client come when the window has them.
class ResumeIntake : public QObject
{
    Q_OBJECT
public:
    static inline const QString errorAlertTitle = QStringLiteral("Error procesando currículum");
    static inline const QString processingErrorPrefix = QStringLiteral("Error procesando el currículum: ");
    static inline const QString unreadablePdfReason =
        QStringLiteral("el archivo no es un PDF que se pueda leer.");
    static inline const QString noTextReason =
        QStringLiteral("el PDF no contiene texto (por ejemplo, es un documento escaneado).");

    explicit ResumeIntake(QWidget* window);

    // Why a résumé gave no text: its pages held none (noTextReason), or OCR could not
    // read the ones it saw marks on.
    static QString noTextReasonFor(const QList<int>& unreadPages);

    // The alert's text for a processing error: the error itself and, when the
    // language-model server failed, its address and where to change it.
    static QString errorAlertText(const QString& error);

    IntakeState* state() const { return m_state; }
    void setModel(Model* model);
    void setOllamaService(OllamaService* ollama);
    OllamaService* ollamaService() const;
    // The model's catalogues as they are when called.
    CatalogueSource catalogueSource() const;

    // Starts the intake of dropped PDF bytes and returns at once. Bytes that are not a
    // readable PDF start nothing and open the intake error alert instead of the sheet.
    // The text is read off the GUI thread while the sheet shows its progress (at once
    // when this run has read the same PDF): the pages' visible text, pages without text
    // of their own (a scan) read with OCR. A failed reading, or one that finds no text,
    // ends in the alert; text that the pages do not show goes to the sheet, not to the
    // model.
    void processDroppedPDF(const QByteArray& bytes);

    // The alert while processingError is present, and the sheet while sheetIsShowing,
    // for the window's tests.
    QMessageBox* errorAlert() const { return m_errorAlert; }
    ValidationSheetView* sheet() const;

private:
    static QCoro::Task<> recogniseThenAsk(QPointer<IntakeState> state, QPointer<OllamaService> ollama,
                                          CatalogueSource catalogues, QByteArray bytes);
    void followProcessingError();
    void followSheetIsShowing();
    // Opens the dialog once the window is on screen (at once when it is).
    void openWhenWindowIsShown(QDialog* dialog);

    QWidget* m_window;
    IntakeState* m_state;
    QPointer<Model> m_model;
    QPointer<OllamaService> m_ollama;
    QPointer<QMessageBox> m_errorAlert;
    QPointer<ValidationSheetView> m_sheet;
};
