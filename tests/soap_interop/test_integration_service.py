"""The integration service's WSDL read by zeep: a document handed over and
fetched back, a second hand-over of the same attachment, the rest of the
contract, and requests the contract does not allow answered with faults. On
SQLite, and on PostgreSQL when KG_TEST_PG_URL names a server."""

import os
import sqlite3
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import interop  # noqa: E402

NS = "Corvanta.HTTPRIO.Documentation"
HEADER_NS = "Corvanta.MTOM.Documentation"
ACTION = NS + "/IHTTPRIOServiceManager/"
NOT_SERVED = "Operación no soportada: "


def document_key(guid, documento="79845123,5"):
    """T_KEY_QUIBO as the module writes it (the float with the client's separator)."""
    return {"EMPRESA": 1, "USUARIO": "DIGITA", "DOCUMENTO": documento, "GUID": guid, "FLUJO": 0,
            "NOMBRE": "incapacidad.pdf", "TIPO": 4, "DEPARTAMENTO": 7, "SERIE": 12, "SUBSERIE": 3,
            "APELLIDO": "Núñez", "ENOMBRE": "Ana"}


class IntegrationServiceInterop(interop.ServiceTestCase):
    def serve(self, database):
        program = self.start("quibo-integration-service",
                             ["--database", database, "--files", os.path.join(self.folder, "quibo")])
        client, action = interop.client_for(program.url)
        return client.service, action

    def test_hand_over_fetch_and_the_rest_of_the_contract(self):
        for backend, database in self.databases.all():
            with self.subTest(backend):
                service, _ = self.serve(database)
                self.assertEqual(service.IsServiceOnline().CODIGO_SALIDA, 0)
                guid = "0A1B2C3D-4E5F-4A6B-8C7D-" + backend.upper().ljust(12, "0")[:12]
                data = b"%PDF-1.4 " + bytes(range(256)) * 100
                accepted = service.LoadInIntegrationServer(P_ObjectFileSOAP=data, _soapheaders=document_key(guid))
                self.assertEqual(accepted.CODIGO_SALIDA, 0, accepted.DESCRIPCION_SALIDA)
                identifier = accepted.DESCRIPCION_SALIDA.rsplit(" ", 1)[-1]
                self.assertTrue(identifier.isdigit(), accepted.DESCRIPCION_SALIDA)
                again = service.LoadInIntegrationServer(P_ObjectFileSOAP=data, _soapheaders=document_key(guid))
                self.assertEqual(again.CODIGO_SALIDA, 409)
                self.assertIn(identifier, again.DESCRIPCION_SALIDA)

                search = {"DOCUMENTO": identifier, "NOMBRE": "incapacidad.pdf", "DEPARTAMENTO": 7, "SERIE": 12,
                          "SUBSERIE": 3}
                self.assertEqual(service.GetFileUploadByKey(_soapheaders=search), data)
                self.assertIsNone(service.GetFileUploadByKey(_soapheaders=dict(search, DOCUMENTO="1")))

                others = ["DeleteFileByKey", "GetFileNameByKey", "GetInfoSerialToUploadFile",
                          "GetInterfaceInstalledOnServer", "GetURLDocumentViewerOnServer", "ViewListSerialsBySerie",
                          "ViewListSerialsByDependency", "GetInfoDocumentBySerie", "GetInfoExpedienteBySerie"]
                for name in others:
                    self.assertFault("soap:Server", NOT_SERVED + name, getattr(service, name))
                self.assertFault("soap:Server", NOT_SERVED + "LoadInSGDServerWithSerial",
                                 service.LoadInSGDServerWithSerial, P_ObjectFileSOAP=data,
                                 _soapheaders=document_key(guid))
                if backend == "SQLite":
                    with sqlite3.connect(database) as db:
                        answers = [r[0] for r in db.execute("SELECT COD_RESP FROM GN_LGQIB ORDER BY RMT_LOGE")]
                    self.assertEqual(answers, [200, 409])

    def test_header_outside_its_namespace_is_a_fault(self):
        service, _ = self.serve(os.path.join(self.folder, "erp.db"))
        # The key headers belong to the attachment store's namespace, not the service's.
        for namespace in (None, NS):
            with self.subTest(namespace):
                headers = [interop.element(HEADER_NS, "EMPRESA", "1"),
                           interop.element(namespace, "GUID", "11111111-2222-3333-4444-555555555555")]
                self.assertFault("soap:Client", "El encabezado GUID está en el espacio de nombres",
                                 service.LoadInIntegrationServer, P_ObjectFileSOAP=b"abc", _soapheaders=headers)

    def test_values_that_are_not_of_their_type_are_faults(self):
        service, _ = self.serve(os.path.join(self.folder, "erp.db"))
        for name, text, expected in (("EMPRESA", "uno", "xs:int"), ("SERIE", "12,5", "xs:int"),
                                     ("DOCUMENTO", "79845123x", "DecimalText")):
            with self.subTest(name):
                headers = [interop.element(HEADER_NS, name, text)]
                if name != "EMPRESA":
                    headers.insert(0, interop.element(HEADER_NS, "EMPRESA", "1"))
                self.assertFault("soap:Client", "Valor no válido en encabezado %s: se espera %s" % (name, expected),
                                 service.LoadInIntegrationServer, P_ObjectFileSOAP=b"abc", _soapheaders=headers)

    def test_wrong_soap_action_is_a_fault(self):
        service, action = self.serve(os.path.join(self.folder, "erp.db"))
        for wrong in ('"%sGetFileUploadByKey"' % ACTION,
                      '"Corvanta.HTTPRIO.Documentation/IHTTPRIOServiceController/LoadInIntegrationServer"', '""'):
            with self.subTest(wrong):
                action.action = wrong
                self.assertFault("soap:Client", "no corresponde a la operación LoadInIntegrationServer",
                                 service.LoadInIntegrationServer, P_ObjectFileSOAP=b"abc",
                                 _soapheaders=document_key("22222222-2222-3333-4444-555555555555"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
