#pragma once

class QCoreApplication;

// Installs the compiled localisation table, so that qtTrId/qsTrId find their texts; a key the
// table lacks still shows the key itself. Returns false when the table is not compiled in.
bool installLocalisation(QCoreApplication& application);
