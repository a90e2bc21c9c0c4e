"""What the SOAP interoperability tests share: the service programs started
on ephemeral loopback ports, a zeep client made from the WSDL each one serves,
and the database settings (SQLite always, PostgreSQL when KG_TEST_PG_URL
names a server)."""

import os
import re
import shutil
import subprocess
import tempfile
import threading
import unittest
import uuid

import zeep
import zeep.exceptions
from lxml import etree

BIN_DIR = os.environ.get("KG_BIN_DIR", "")


class Program:
    """One of the service programs, started with --port 0; `url` is the
    address it prints once it listens."""

    def __init__(self, name, args):
        self.name = name
        self.process = subprocess.Popen(
            [os.path.join(BIN_DIR, name), "--port", "0"] + args,
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.url = None
        seen = []
        timer = threading.Timer(60, self.process.kill)
        timer.start()
        try:
            for line in self.process.stdout:
                seen.append(line)
                match = re.search(r"escuchando en (\S+)", line)
                if match:
                    self.url = match.group(1)
                    break
        finally:
            timer.cancel()
        if not self.url:
            self.process.kill()
            self.process.wait()
            self.process.stdout.close()
            raise RuntimeError("%s no arrancó:\n%s" % (name, "".join(seen)))
        # Whatever it prints later must not fill the pipe.
        self.reader = threading.Thread(target=self.process.stdout.read, daemon=True)
        self.reader.start()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.reader.join(30)
        self.process.stdout.close()
        return self.process.returncode


class ActionOverride(zeep.Plugin):
    """Sends the next requests with `action` as their SOAPAction header."""

    def __init__(self):
        self.action = None

    def egress(self, envelope, http_headers, operation, binding_options):
        if self.action is not None:
            http_headers["SOAPAction"] = self.action
        return envelope, http_headers


def client_for(url):
    """A zeep client built from the WSDL the service serves at ?wsdl, and the
    plugin that can change the SOAP action it sends."""
    override = ActionOverride()
    client = zeep.Client(url + "?wsdl", plugins=[override])
    return client, override


def element(namespace, name, text):
    """A raw header element, for what zeep would not write by itself."""
    node = etree.Element("{%s}%s" % (namespace, name) if namespace else name)
    node.text = text
    return node


def with_schema(url, schema):
    return url + ("&" if "?" in url else "?") + "schema=" + schema


class Databases:
    """The application server's databases to run against: a SQLite file in
    `folder`, and a schema of its own on KG_TEST_PG_URL when it is set."""

    def __init__(self, folder):
        self.folder = folder
        self.schemas = []

    def all(self):
        yield "SQLite", os.path.join(self.folder, "erp.db")
        url = os.environ.get("KG_TEST_PG_URL", "")
        if url:
            schema = "kgz_" + uuid.uuid4().hex[:16]
            self.schemas.append((self.owner_url() or url, schema))
            database = with_schema(url, schema)
            # The serving role creates nothing: the owner lays the schema out first.
            owner = self.owner_args(database)
            if owner:
                subprocess.run([os.path.join(BIN_DIR, "vextor-appserver"), "--database", database, "--create-schema",
                                "--init-only"] + owner, check=True, stdout=subprocess.DEVNULL, timeout=120)
            yield "PostgreSQL", database

    @staticmethod
    def owner_url():
        return os.environ.get("KG_TEST_PG_OWNER_URL", "")

    def owner_args(self, database):
        """--owner-url for a program that lays out or seeds `database` (PostgreSQL only)."""
        owner = self.owner_url()
        if not owner or "schema=" not in database:
            return []
        return ["--owner-url", with_schema(owner, database.split("schema=", 1)[1])]

    def drop(self):
        for url, schema in self.schemas:
            if shutil.which("psql"):
                subprocess.run(["psql", url, "-q", "-c", "DROP SCHEMA IF EXISTS %s CASCADE" % schema],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)


class ServiceTestCase(unittest.TestCase):
    """Per test: a temporary folder and the programs it started, stopped at the end."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="kg-interop-")
        self.programs = []
        self.databases = Databases(self.folder)

    def tearDown(self):
        codes = [(p.name, p.stop()) for p in self.programs]
        self.databases.drop()
        shutil.rmtree(self.folder, ignore_errors=True)
        # Each ends cleanly when told to.
        self.assertEqual([code for _, code in codes], [0] * len(codes), codes)

    def start(self, name, args):
        program = Program(name, args)
        self.programs.append(program)
        return program

    def assertFault(self, code, text, call, *args, **kwargs):
        with self.assertRaises(zeep.exceptions.Fault) as caught:
            call(*args, **kwargs)
        self.assertEqual(caught.exception.code, code, caught.exception.message)
        self.assertIn(text, caught.exception.message)
        return caught.exception
