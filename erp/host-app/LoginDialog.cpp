/*
 * Shows a session for editing and hands back the edited copy. The constructor fills the widgets
 * from the initial session, updateOk enables the accept button as user and company change, and
 * session() merges the widgets into the stored copy.
 */
#include "erp/host-app/LoginDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QIntValidator>
#include <QLineEdit>
#include <QPushButton>

LoginDialog::LoginDialog(const THostSession& initial, QWidget* parent) : QDialog(parent), m_session(initial) {
    setWindowTitle(QStringLiteral("Tervane - Inicio de sesión"));
    auto* form = new QFormLayout(this);
    m_user = new QLineEdit(initial.Usuario, this);
    // Also cuts a longer initial user to eight characters.
    m_user->setMaxLength(8);
    m_password = new QLineEdit(initial.Clave, this);
    m_password->setEchoMode(QLineEdit::Password);
    m_company = new QLineEdit(initial.Empresa, this);
    // The upper limit matches the 16-bit check of the command line.
    m_company->setValidator(new QIntValidator(0, 32767, m_company));
    m_server = new QLineEdit(initial.Servidor, this);
    m_kind = new QComboBox(this);
    // Editable, so an initial kind outside the two listed is kept and shown.
    m_kind->setEditable(true);
    m_kind->addItems({QStringLiteral("DCOM"), QStringLiteral("NET")});
    m_kind->setCurrentText(initial.TipoConexion);
    form->addRow(QStringLiteral("&Usuario:"), m_user);
    form->addRow(QStringLiteral("&Clave:"), m_password);
    form->addRow(QStringLiteral("&Empresa:"), m_company);
    form->addRow(QStringLiteral("&Servidor:"), m_server);
    form->addRow(QStringLiteral("&Tipo de conexión:"), m_kind);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Aceptar"));
    m_buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));
    form->addRow(m_buttons);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_user, &QLineEdit::textChanged, this, &LoginDialog::updateOk);
    connect(m_company, &QLineEdit::textChanged, this, &LoginDialog::updateOk);
    // The fields were filled before the signals were connected, so the first state is set here.
    updateOk();
}

// A user of only spaces counts as empty, and an empty company is not acceptable input to the
// validator.
void LoginDialog::updateOk() {
    m_buttons->button(QDialogButtonBox::Ok)
        ->setEnabled(!m_user->text().trimmed().isEmpty() && m_company->hasAcceptableInput());
}

// Fields without a widget, such as the rights and the filter, pass through unchanged. The password
// is not trimmed, since its spaces may count.
THostSession LoginDialog::session() const {
    THostSession s = m_session;
    s.Usuario = m_user->text().trimmed();
    s.Clave = m_password->text();
    s.Empresa = m_company->text().trimmed();
    s.Servidor = m_server->text().trimmed();
    s.TipoConexion = m_kind->currentText();
    return s;
}
