"""The application server's WSDL read by zeep: the operations of the contract
that make sense without the module (login as a demo user, server date,
provider names, remote functions, company, a query, a statement, the end of
the program), and requests the contract does not allow answered with faults.
On SQLite, and on PostgreSQL when KG_TEST_PG_URL names a server."""

import datetime
import os
import sys
import unittest

from zeep import xsd

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import interop  # noqa: E402

NS = "http://tempuri.org/"
ACTION = "http://tempuri.org/IKWsPxWCF/"
ARRAYS = "http://schemas.microsoft.com/2003/10/Serialization/Arrays"
PASSWORD = "clave-interop"


class AppServerInterop(interop.ServiceTestCase):
    def serve(self, database):
        program = self.start("vextor-appserver", ["--database", database, "--demo-data", "--demo-password", PASSWORD] + self.databases.owner_args(database))
        self.client, self.action = interop.client_for(program.url)
        self.service = self.client.service
        self.array_type = self.client.get_type("{%s}ArrayOfanyType" % ARRAYS)

    def array(self, *values):
        items = []
        for v in values:
            if isinstance(v, bool):
                items.append(xsd.AnyObject(xsd.Boolean(), v))
            elif isinstance(v, int):
                items.append(xsd.AnyObject(xsd.Int(), v))
            else:
                items.append(xsd.AnyObject(xsd.String(), v))
        return self.array_type(anyType=items)

    def login(self, user="ADMIN", password=PASSWORD, company=1):
        return self.service.ProgramLogin(
            pDataIN=self.array("interop", user, password, "C", company, "KGnLgqib", "127.0.0.1", "WCF"))

    def session(self):
        answer = self.login()
        self.assertEqual(answer.body.ProgramLoginResult, 0, answer.body.pStError)
        self.sid = {"KgSesion": answer.header.KgSesion}
        return answer

    def test_operations_without_the_module(self):
        for backend, database in self.databases.all():
            with self.subTest(backend):
                self.serve(database)
                s = self.service
                wrong = self.login(password="otra")
                self.assertEqual(wrong.body.ProgramLoginResult, 1)
                self.assertEqual(wrong.body.pStError, "Usuario o clave incorrectos")
                self.assertIsNone(wrong.header)

                answer = self.session()
                self.assertEqual(answer.body.pDataOUT.anyType[7], "1,2,3")  # the user's companies
                s.Set_Appserver(pStTipoConexion="WCF", pStServidor="127.0.0.1", _soapheaders=self.sid)
                now = s.BuscarFechaServidor(InterfaceName="KGnLgqibDmr", _soapheaders=self.sid)
                self.assertLess(abs(now - datetime.datetime.now()), datetime.timedelta(minutes=5))
                names = s.AS_GetProviderNames(_soapheaders=self.sid)
                for provider in ("SPrvdrGnLgqib", "DtsPTemporal", "SPrvdrReinyeccion"):
                    self.assertIn(provider, names)

                company = s.Generic(pDataIN=self.array("NombreEmpresa"), _soapheaders=self.sid)
                self.assertEqual(company.GenericResult, 0)
                self.assertEqual(company.pDataOUT.anyType[1], "Lunderhal Colombia S.A.S.")
                s.AsignaEmpresa(pDataIN=self.array(2), _soapheaders=self.sid)
                company = s.Generic(pDataIN=self.array("NombreEmpresa"), _soapheaders=self.sid)
                self.assertEqual(company.pDataOUT.anyType[1], "Lunderhal Andina Ltda.")
                self.assertFault("soap:Server", "La empresa 7 no está asignada", s.AsignaEmpresa,
                                 pDataIN=self.array(7), _soapheaders=self.sid)
                unknown = s.Generic(pDataIN=self.array("NoExiste"), _soapheaders=self.sid)
                self.assertEqual(unknown.GenericResult, 1)

                records = s.AS_GetRecords(InterfaceName="KGnLgqibDmr", ProviderName="DtsPTemporal", Count=-1,
                                          Options=0, CommandText="SELECT COD_EMPR, NOM_EMPR FROM GN_EMPRE",
                                          _soapheaders=self.sid)
                self.assertEqual(records.RecsOut, 3)
                self.assertIsInstance(records.AS_GetRecordsResult, bytes)
                self.assertIn("Lunderhal Andina Ltda.".encode("utf-8"), records.AS_GetRecordsResult)
                params = s.AS_GetParams(ProviderName="SPrvdrReinyeccion", _soapheaders=self.sid)
                self.assertTrue(params.AS_GetParamsResult)
                self.assertIsNone(s.AS_RowRequest(ProviderName="SPrvdrGnLgqib", RequestType=1,
                                                  _soapheaders=self.sid).AS_RowRequestResult)
                self.assertIsNone(s.AS_DataRequest(ProviderName="SPrvdrGnLgqib", Data=self.array(),
                                                   _soapheaders=self.sid))
                self.assertFault("soap:Server", "Proveedor desconocido: NoHay", s.AS_GetParams, ProviderName="NoHay",
                                 _soapheaders=self.sid)

                executed = s.EjecutarSQL(
                    InterfaceName="KGnLgqibDmr",
                    pDataIN=self.array("UPDATE GN_LGQIB SET IND_REIN = :P_IND WHERE COD_EMPR = 1 AND RMT_LOGE = :P_L",
                                       "S", 1),
                    _soapheaders=self.sid)
                self.assertEqual(executed.EjecutarSQLResult, 0, executed.pStError)
                self.assertEqual(executed.pDataOUT.anyType, [1])
                self.assertEqual(s.GenerarRMT(pDataIN=self.array(1), _soapheaders=self.sid), 0)
                programs = s.BuscarPathProgramaArreglo(pArrPrograma=self.array("KGnLgqib"), pStParams="",
                                                       pStTipUsua="C", pStCodUsua="ADMIN", _soapheaders=self.sid)
                self.assertEqual(len(programs), 1)

                # The program ends: the session with it.
                s.ActualizarSalidas(pStCodProg="KGnLgqib", _soapheaders=self.sid)
                self.assertFault("soap:Client", "ProgramLogin", s.BuscarFechaServidor, InterfaceName="KGnLgqibDmr",
                                 _soapheaders=self.sid)
                for p in self.programs:
                    self.assertEqual(p.stop(), 0)

    def test_session_header_outside_its_namespace_is_a_fault(self):
        self.serve(os.path.join(self.folder, "erp.db"))
        self.session()
        for namespace in (None, "urn:otro"):
            with self.subTest(namespace):
                header = interop.element(namespace, "KgSesion", self.sid["KgSesion"])
                self.assertFault("soap:Client", "El encabezado KgSesion está en el espacio de nombres",
                                 self.service.BuscarFechaServidor, InterfaceName="KGnLgqibDmr", _soapheaders=[header])

    def test_wrong_soap_action_is_a_fault(self):
        self.serve(os.path.join(self.folder, "erp.db"))
        self.session()
        for wrong in ('"%sProgramLogin"' % ACTION, '"http://tempuri.org/IKWsPxWCF/BuscarFechaServidor/"',
                      '"urn:otro/IKWsPxWCF/BuscarFechaServidor"', '""'):
            with self.subTest(wrong):
                self.action.action = wrong
                self.assertFault("soap:Client", "no corresponde a la operación BuscarFechaServidor",
                                 self.service.BuscarFechaServidor, InterfaceName="KGnLgqibDmr",
                                 _soapheaders=self.sid)


if __name__ == "__main__":
    unittest.main(verbosity=2)
