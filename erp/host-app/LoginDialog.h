/*
 * Declares a dialog that edits a copy of a session: the caller runs it and reads session() once it
 * was accepted.
 */
#pragma once
// Login of the host: user, password, company, server computer and connection kind.
#include "erp/host-app/HostSession.h"

#include <QDialog>

class QLineEdit;
class QComboBox;
class QDialogButtonBox;

class LoginDialog : public QDialog {
    Q_OBJECT
public:
    explicit LoginDialog(const THostSession& initial, QWidget* parent = nullptr);
    THostSession session() const;

    QLineEdit* userEdit() const { return m_user; }
    QLineEdit* passwordEdit() const { return m_password; }
    QLineEdit* companyEdit() const { return m_company; }
    QDialogButtonBox* buttons() const { return m_buttons; }

private:
    void updateOk();

    // The session as given; it supplies the values that have no widget.
    THostSession m_session;
    QLineEdit* m_user;
    QLineEdit* m_password;
    QLineEdit* m_company;
    QLineEdit* m_server;
    QComboBox* m_kind;
    QDialogButtonBox* m_buttons;
};
