#pragma once

class Model;
class QNetworkAccessManager;
class QWidget;

// The search pane of the main window: on the model's records client, its token fields
// following the model's catalogues, previewing CVs in a PDFPreviewSheet and inviting
// through the mail program. A null model (the records service not known yet) gives a
// pane whose searches fail. The shell owns `embeddingNetwork`, which carries the
// semantic searches' embedding requests.
QWidget* makeSearchPane(Model* model, QNetworkAccessManager* embeddingNetwork, QWidget* parent);
