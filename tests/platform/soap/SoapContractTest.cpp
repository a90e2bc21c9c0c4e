// The dispatcher's checks against a contract: lexical forms of the built-in
// types, and what reaches a handler.
#include "platform/soap/SoapContract.h"
#include "platform/soap/SoapServer.h"

#include <gtest/gtest.h>

namespace {

// Each row becomes a one-element node that goes through IsValidXsdText. The checks are EXPECT, so
// a wrong row prints its type and text and the loop goes on to the next one.
TEST(SoapContract, ValuesOfTheBuiltInTypes) {
    struct Case {
        const char* type;
        const char* text;
        bool valid;
    };
    // Integer rows come in pairs around the limits of a type: 2147483647 passes for int and
    // 2147483648 does not. Blanks around a number and a leading plus sign are accepted, while a
    // fraction, an exponent or a hex prefix is not. In base64Binary, blanks and line ends between
    // the characters are ignored, but "QUJ" fails because three characters do not fill a group of
    // four.
    const Case cases[] = {
        {"int", "0", true},
        {"int", " -2147483648 ", true},
        {"int", "+2147483647", true},
        {"int", "2147483648", false},
        {"int", "-2147483649", false},
        {"int", "12.0", false},
        {"int", "1e3", false},
        {"int", "0x10", false},
        {"int", "", false},
        {"int", "١٢", false}, // digits of another script
        {"unsignedInt", "4294967295", true},
        {"unsignedInt", "4294967296", false},
        {"unsignedInt", "-1", false},
        {"long", "-9223372036854775808", true},
        {"long", "9223372036854775808", false},
        {"short", "-32768", true},
        {"short", "32768", false},
        {"double", "2.25", true},
        {"double", "-.5E-3", true},
        {"double", "INF", true},
        {"double", "NaN", true},
        {"double", "2,25", false},
        {"double", "1.2.3", false},
        {"decimal", "10.50", true},
        {"decimal", "1e2", false},
        {"boolean", "true", true},
        {"boolean", "0", true},
        {"boolean", "True", false},
        {"boolean", "si", false},
        {"dateTime", "2024-05-01T13:45:10.250", true},
        {"dateTime", "2024-05-01", false},
        {"dateTime", "01/05/2024 13:45", false},
        {"base64Binary", "QUJD", true},
        {"base64Binary", "QU JD\r\n", true},
        {"base64Binary", "", true},
        {"base64Binary", "QUJ", false},
        {"base64Binary", "QU*D", false},
        {"string", "cualquier <cosa>", true},
        {"anyType", "", true},
    };
    for (const Case& c : cases) {
        // The text is decoded as UTF-8 because one row holds non-ASCII digits. Read as Latin-1
        // they would turn into unrelated characters, and the row would no longer test digits.
        SoapNode e(QStringLiteral("urn:x"), QStringLiteral("V"), QString::fromUtf8(c.text));
        EXPECT_EQ(IsValidXsdText(QLatin1String(c.type), e), c.valid) << c.type << " \"" << c.text << '"';
    }
    // A hundred zeros and a 1 have the value 1, which fits an int, yet the text must be refused. A
    // check that drops leading zeros before looking at the range would fail here.
    SoapNode longNumber(QStringLiteral("urn:x"), QStringLiteral("V"),
                        QString(100, QLatin1Char('0')) + QLatin1Char('1'));
    EXPECT_FALSE(IsValidXsdText(QStringLiteral("int"), longNumber));
    SoapNode bytes(QStringLiteral("urn:x"), QStringLiteral("V"));
    // These bytes are not base64 text themselves: without the blank they are nine characters, not
    // a multiple of four. The node must still be valid, since binary content is raw data and not a
    // lexical form to check.
    bytes.SetBinary("sin base64");
    EXPECT_TRUE(IsValidXsdText(QStringLiteral("base64Binary"), bytes));
}

// The expected fault texts, the problem texts and the SOAPAction values below spell this namespace
// out again, so a change here has to be made there too.
const QString kNs = QStringLiteral("urn:prueba");

// Returns a new contract by value on each call, so a test can damage its own copy without
// affecting the others.
SoapContract SmallContract() {
    SoapContract c;
    c.ServiceName = QStringLiteral("Prueba");
    c.PortType = QStringLiteral("IPrueba");
    c.Namespace = kNs;
    // Differs from the body's namespace on purpose: a header sent in kNs can then be told apart
    // from a correct one and refused.
    c.HeaderNamespace = QStringLiteral("urn:encabezados");
    c.HeaderElements = {{QStringLiteral("EMPRESA"), SoapXsd::Int}};
    SoapTypeDesc kind;
    kind.Name = {kNs, QStringLiteral("Clase")};
    kind.Simple = true;
    kind.Base = SoapXsd::String;
    kind.Enumeration = {QStringLiteral("A"), QStringLiteral("B")};
    c.Types.push_back(kind);
    SoapOperationDesc sum;
    sum.Name = QStringLiteral("Sumar");
    sum.SoapAction = QStringLiteral("urn:prueba/IPrueba/Sumar");
    // A is the element the faults below depend on: leaving it out or sending it twice is an error.
    // B keeps the default occurrence settings and may be absent, as the "as declared" request
    // shows.
    sum.Input = {{QStringLiteral("A"), SoapXsd::Int, false, 1},
                 {QStringLiteral("B"), SoapXsd::Int},
                 {QStringLiteral("Clase"), kind.Name}};
    sum.InputHeaders = {QStringLiteral("EMPRESA")};
    sum.RequiredHeaders = {QStringLiteral("EMPRESA")};
    c.Operations.push_back(sum);
    // A copy of Sumar with the same elements and headers. Only the name and the action differ, so
    // a request with the wrong action cannot be refused for its content.
    SoapOperationDesc rest = sum;
    rest.Name = QStringLiteral("Restar");
    rest.SoapAction = QStringLiteral("urn:prueba/IPrueba/Restar");
    c.Operations.push_back(rest);
    return c;
}

// Builds a request that carries the required EMPRESA header and a Sumar body. Operation is taken
// from the body's name, and the two must stay equal: a test that wants another operation has to
// change both.
SoapRequest Request(const QString& action, std::vector<SoapNode> children,
                    const QString& headerNs = QStringLiteral("urn:encabezados")) {
    SoapRequest r;
    r.SoapAction = action;
    r.Body = SoapNode(kNs, QStringLiteral("Sumar"));
    r.Body.Children = std::move(children);
    r.Operation = r.Body.LocalName;
    r.Headers.push_back(SoapNode(headerNs, QStringLiteral("EMPRESA"), QStringLiteral("1")));
    return r;
}

TEST(SoapContract, OnlyRequestsOfTheContractReachTheHandler) {
    // The contract has to be free of problems first; otherwise a fault further down could come
    // from the description and not from the request.
    EXPECT_TRUE(SmallContract().Problems().isEmpty());
    SoapOperationDispatcher d(SmallContract());
    int calls = 0;
    // The handler does not add anything up. It counts the call and returns the text of A, which
    // lets the loop recognise that the answer came from here.
    d.Add(QStringLiteral("Sumar"), [&](const SoapRequest& r) {
        ++calls;
        return SoapResponse::Of(SoapNode(kNs, QStringLiteral("SumarResponse"), r.Body.ChildText(QStringLiteral("A"))));
    });
    // Multiplicar is not an operation of the contract, so it is refused when the handler is
    // registered, before any request arrives.
    EXPECT_THROW(d.Add(QStringLiteral("Multiplicar"), {}), Exception);

    const QString action = QStringLiteral("urn:prueba/IPrueba/Sumar");
    auto a = [](const char* v) { return SoapNode(kNs, QStringLiteral("A"), QLatin1String(v)); };
    struct Case {
        const char* what;
        SoapRequest request;
        const char* fault; // nullptr: reaches the handler
    };
    const Case cases[] = {
        {"as declared", Request(action, {a("2"), SoapNode(kNs, QStringLiteral("Clase"), QStringLiteral("B"))}),
         nullptr},
        {"required element missing", Request(action, {}), "Falta el elemento Sumar/A"},
        {"element twice", Request(action, {a("1"), a("2")}), "aparece más veces de las permitidas (1)"},
        {"value outside the enumeration",
         Request(action, {a("1"), SoapNode(kNs, QStringLiteral("Clase"), QStringLiteral("C"))}),
         "se espera uno de A, B"},
        {"nil where not nillable", Request(action, {[&] {
                                               // SetNil changes an existing node, so the node is
                                               // built in a lambda that is called on the spot
                                               // inside the initializer.
                                               SoapNode n = a("1");
                                               n.SetNil();
                                               return n;
                                           }()}),
         "no admite xsi:nil"},
        {"header of the operation in the body's namespace", Request(action, {a("1")}, kNs),
         "El encabezado EMPRESA está en el espacio de nombres urn:prueba"},
        {"action of the other operation", Request(QStringLiteral("urn:prueba/IPrueba/Restar"), {a("1")}),
         "no corresponde a la operación Sumar"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The counter keeps its value from earlier rows. After the first row it is 1, and a
        // refused request must leave it at 1.
        const int before = calls;
        try {
            EXPECT_EQ(d(c.request).Body.Text, QStringLiteral("2"));
            // Reached when the dispatcher returned normally, so a row that names a fault fails
            // here if its request was let through.
            EXPECT_EQ(c.fault, nullptr);
        } catch (const ERemotableException& e) {
            // Must stop the test: with a null fault the expected text would be empty, and
            // contains() is true for an empty string, so an unexpected fault would pass the check
            // below.
            ASSERT_NE(c.fault, nullptr) << e.FaultString.toStdString();
            EXPECT_EQ(e.FaultCode, QStringLiteral("soap:Client"));
            EXPECT_TRUE(e.FaultString.contains(QString::fromUtf8(c.fault))) << e.FaultString.toStdString();
            EXPECT_EQ(calls, before);
        }
    }

    // An operation of the contract without a handler is known and not served.
    SoapRequest rest = Request(QStringLiteral("urn:prueba/IPrueba/Restar"), {a("1")});
    rest.Body.LocalName = rest.Operation = QStringLiteral("Restar");
    try {
        d(rest);
        // Without this line, a call that returns normally would skip the catch block and the test
        // would pass.
        ADD_FAILURE() << "sin fallo";
    } catch (const ERemotableException& e) {
        EXPECT_EQ(e.FaultCode, QStringLiteral("soap:Server"));
        EXPECT_EQ(e.FaultString, QStringLiteral("Operación no soportada: Restar"));
    }
}

// Three separate defects go into one contract and all three must be listed by a single call, so
// Problems() may not stop at the first. contains() on a string list compares whole entries, so
// these messages have to match exactly, unlike the fault fragments above.
TEST(SoapContract, ProblemsOfTheDescriptionAreNamed) {
    SoapContract c = SmallContract();
    c.Operations[0].Input.push_back({QStringLiteral("X"), {kNs, QStringLiteral("NoDefinido")}});
    c.Operations[0].InputHeaders << QStringLiteral("USUARIO");
    // Renames Restar, which leaves two operations called Sumar.
    c.Operations[1].Name = QStringLiteral("Sumar");
    const QStringList problems = c.Problems();
    EXPECT_TRUE(problems.contains(QStringLiteral("Sumar/X: tipo {urn:prueba}NoDefinido no definido")))
        << problems.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(problems.contains(QStringLiteral("Sumar: encabezado USUARIO no declarado")));
    EXPECT_TRUE(problems.contains(QStringLiteral("operación Sumar repetida")));
}

} // namespace
