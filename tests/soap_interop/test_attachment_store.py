"""The attachment store's WSDL read by zeep: every operation of the contract
called through it, the stored file fetched (MTOM), and requests the contract
does not allow answered with faults."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import interop  # noqa: E402

NS = "Corvanta.MTOM.Documentation"
ACTION = NS + "/IMTOMServiceManager/"
NOT_SERVED = "Operación no soportada: "


class AttachmentStoreInterop(interop.ServiceTestCase):
    def setUp(self):
        super().setUp()
        files = os.path.join(self.folder, "anexos")
        self.stored = bytes(range(256)) * 1000 + b"fin"
        path = os.path.join(self.folder, "anexo.pdf")
        with open(path, "wb") as f:
            f.write(self.stored)
        store = self.start("quibo-attachment-store", ["--files", files, "--put", "1:5001:2=" + path])
        self.client, self.action = interop.client_for(store.url)
        self.service = self.client.service
        self.factory = self.client.type_factory("ns0")

    def info(self, empresa=1, key=5001, current=2):
        return {"EMPRESA": empresa, "KEY": key, "CURRENT": current}

    def test_served_operations(self):
        online = self.service.IsServiceOnline()
        self.assertEqual(online.CODIGO_SALIDA, 0)
        self.assertEqual(online.DESCRIPCION_SALIDA, "Servicio en línea")
        self.assertEqual(self.service.GetFileFromNativeStorage(_soapheaders=self.info()), self.stored)
        # Another attachment of the filing, another filing, another company: nothing.
        for key in (self.info(current=3), self.info(key=5002), self.info(empresa=2)):
            self.assertIsNone(self.service.GetFileFromNativeStorage(_soapheaders=key))

    def test_every_other_operation_passes_the_checks_and_is_not_served(self):
        f = self.factory
        salida = f.T_SALIDA(CODIGO_SALIDA=0, DESCRIPCION_SALIDA="previo")
        by_guid = f.T_KEY_HEADER_ATACHMENT(EMPRESA=1, GUID="G-1")
        detail = f.T_KEY_DETAIL_ATACHMENT(DETAIL=2, EMPRESA=1, HEADER=5001)
        key_file = f.T_KEY_FILE(CODIGO_EMPLEADO=7, CODIGO_EMPRESA=1, CODIGO_PROGRAMA="KGnLgqib", IDFLUJO=0,
                                REGISTRO=42)
        data = {"EMPRESA": 1, "TABLA": "GN_LGQIB", "PROGRAMA": "KGnLgqib", "LLAVE": "42", "FILE": "a.pdf",
                "TIPO": 2, "GUID": "G-1"}
        calls = {
            "LoadFileOnNativeStorage": lambda s: s.LoadFileOnNativeStorage(
                InfoFile=f.T_FILE_DATABASE(EMPRESA=1, FILE="a.pdf", GUID="G-1", LLAVE="42", PROGRAMA="KGnLgqib",
                                           TABLA="GN_LGQIB", Tipo=2),
                InfoMessage=salida, ObjectFile=b"abc"),
            "LoadFileOnNativeStorageTervane": lambda s: s.LoadFileOnNativeStorageTervane(
                P_ObjectFileSOAP=b"abc", _soapheaders=data),
            "MigrateFileOnNativeStorage": lambda s: s.MigrateFileOnNativeStorage(
                P_ObjectFileSOAP=b"abc", _soapheaders=data),
            "ViewListOfAttachments": lambda s: s.ViewListOfAttachments(_soapheaders={"EMPRESA": 1, "GUID": "G-1"}),
            "DropFileOnNativeStorage": lambda s: s.DropFileOnNativeStorage(_soapheaders=self.info()),
            "DropAllFilesOnNativeStorage": lambda s: s.DropAllFilesOnNativeStorage(_soapheaders=self.info()),
            "CreateItemsAppSettings": lambda s: s.CreateItemsAppSettings(),
            "SetDBConnectionAppSettings": lambda s: s.SetDBConnectionAppSettings(
                CONN="Data Source=anexos", PROVIDER="SQLOLEDB"),
            "SetImpersonationAppSettings": lambda s: s.SetImpersonationAppSettings(
                USER="anexos", PASSWORD="clave", DOMAIN="ERP"),
            "VerifyConfigurationSettings": lambda s: s.VerifyConfigurationSettings(),
            "LoadFileInServer": lambda s: s.LoadFileInServer(
                InfoFile=f.T_INFO_FILE(CODIGO_EMPRESA=1, IDENTIFICACION_EMPLEADO=79845123456, NUMERO_FOLIOS=3,
                                       NOMBRE_ARCHIVO="a.pdf"),
                InfoMessage=salida, ObjectFile=b"abc", OptionsFile="SaveToFileService"),
            "GetFileUploadFromDataBase": lambda s: s.GetFileUploadFromDataBase(),
            "DeleteFileOnDataBase": lambda s: s.DeleteFileOnDataBase(),
            "DeleteAllFileOnDataBase": lambda s: s.DeleteAllFileOnDataBase(),
            "GetFileNameFromDataBase": lambda s: s.GetFileNameFromDataBase(),
            "GetFileNameFromGuidW": lambda s: s.GetFileNameFromGuidW(P_KEY_FILE=by_guid),
            "GetFileNameFromDataBaseW": lambda s: s.GetFileNameFromDataBaseW(P_KEY_FILE=key_file),
            "GetFileUploadFromDataBaseW": lambda s: s.GetFileUploadFromDataBaseW(P_KEY_FILE=key_file),
            "DeleteFileOnDataBaseW": lambda s: s.DeleteFileOnDataBaseW(P_KEY_FILE=key_file),
            "DropFileFromStorageGUID": lambda s: s.DropFileFromStorageGUID(P_KEY_FILE=by_guid),
            "DropFileOnNativeStorageW": lambda s: s.DropFileOnNativeStorageW(P_KEY_FILE=detail),
            "DropAllFilesOnNativeStorageW": lambda s: s.DropAllFilesOnNativeStorageW(P_KEY_FILE=detail),
            "GetFileFromNativeStorageW": lambda s: s.GetFileFromNativeStorageW(P_KEY_FILE=detail),
            "GetFileFromStorageGUID": lambda s: s.GetFileFromStorageGUID(P_KEY_FILE=by_guid),
            "ViewListOfAttachmentsW": lambda s: s.ViewListOfAttachmentsW(P_KEY_FILE=by_guid),
        }
        port = next(iter(self.client.wsdl.services["SMTOMServiceManager"].ports.values()))
        self.assertEqual(sorted(port.binding._operations), sorted(list(calls) + ["IsServiceOnline",
                                                                               "GetFileFromNativeStorage"]))
        for name, call in calls.items():
            with self.subTest(name):
                self.assertFault("soap:Server", NOT_SERVED + name, call, self.service)
        # Nothing was dropped.
        self.assertEqual(self.service.GetFileFromNativeStorage(_soapheaders=self.info()), self.stored)

    def test_header_outside_its_namespace_is_a_fault(self):
        for namespace in (None, "urn:otro", "http://schemas.datacontract.org/2004/07/MTOMServiceManager"):
            with self.subTest(namespace):
                headers = [interop.element(NS, "EMPRESA", "1"), interop.element(namespace, "KEY", "5001"),
                           interop.element(NS, "CURRENT", "2")]
                self.assertFault("soap:Client", "El encabezado KEY está en el espacio de nombres",
                                 self.service.GetFileFromNativeStorage, _soapheaders=headers)

    def test_integer_header_that_is_not_one_is_a_fault(self):
        for text in ("uno", "5001.0", "2147483648", ""):
            with self.subTest(text):
                headers = [interop.element(NS, "EMPRESA", "1"), interop.element(NS, "KEY", text),
                           interop.element(NS, "CURRENT", "2")]
                self.assertFault("soap:Client", "Valor no válido en encabezado KEY: se espera xs:int",
                                 self.service.GetFileFromNativeStorage, _soapheaders=headers)

    def test_wrong_soap_action_is_a_fault(self):
        for action in ('"%sIsServiceOnline"' % ACTION, '"%sGetFileFromNativeStorageW"' % ACTION,
                       '"Corvanta.MTOM.Documentation/IMTOMServiceController/GetFileFromNativeStorage"', '""'):
            with self.subTest(action):
                self.action.action = action
                self.assertFault("soap:Client", "no corresponde a la operación GetFileFromNativeStorage",
                                 self.service.GetFileFromNativeStorage, _soapheaders=self.info())
        # SOAP 1.1 quotes the action; the unquoted form names the same one.
        self.action.action = ACTION + "GetFileFromNativeStorage"
        self.assertEqual(self.service.GetFileFromNativeStorage(_soapheaders=self.info()), self.stored)


if __name__ == "__main__":
    unittest.main(verbosity=2)
