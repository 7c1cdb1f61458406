#!/usr/bin/env python3
"""The generator refuses broken definitions with a clear message, keeps signatures stable and leaves
unchanged outputs alone."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
KVGEN = os.path.join(HERE, "..", "gen", "kvgen.py")
UID = "{0D0D4E1C-7A15-4C2B-9F3E-6A1B2C3D4E5F}"


def run(definition_text, *extra):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "def.xml")
        with open(path, "w", encoding="utf-8") as f:
            f.write(definition_text)
        return subprocess.run([sys.executable, KVGEN, path, os.path.join(tmp, "out"), "--prefix", "P",
                               "--namespace", "N", *extra], capture_output=True, text=True)


def library(body):
    return f'<?xml version="1.0" encoding="utf-8"?>\n<library name="L" uid="{UID}" version="1">{body}</library>'


def struct(name, fields, ancestor=""):
    return (f'<struct name="{name}" uid="{UID}" ancestor="{ancestor}">'
            + "".join(f'<field name="{n}" type="{t}"/>' for n, t in fields) + "</struct>")


def service(ops):
    return f'<service name="S" uid="{UID}" interface-uid="{UID}">{ops}</service>'


class Refusals(unittest.TestCase):
    CASES = [
        ("not well-formed", "<library name='L'", "unclosed token: line 1"),
        ("another root", "<services/>", "not <library>"),
        ("unknown type", library(struct("A", [("x", "Nope")])), "A.x: unknown type 'Nope'"),
        ("unknown ancestor", library(struct("A", [("x", "Integer")], "B")), "ancestor 'B' is unknown or circular"),
        ("circular ancestors", library(struct("A", [], "B") + struct("B", [], "A")), "unknown or circular"),
        ("names differing only in case", library(struct("A", []) + struct("a", [])), "the name is taken"),
        ("a structure inside itself", library(struct("A", [("me", "A")])), "struct A contains itself"),
        ("bad uid", library('<struct name="A" uid="{12}"/>'), "uid '{12}' is not a GUID"),
        ("not a name", library(struct("A-1", [])), "'A-1' is not a usable name"),
        ("array of arrays", library(f'<array name="X" uid="{UID}" element="Integer"/><array name="Y" uid="{UID}" element="X"/>'),
         "arrays of arrays"),
        ("enumeration without values", library(f'<enum name="E" uid="{UID}"/>'), "0 values"),
        ("unknown flag", library(service('<operation name="Op"><param name="a" type="Integer" flag="Ref"/></operation>')),
         "S.Op.a: flag 'Ref'"),
        ("two results", library(service('<operation name="Op"><result type="Integer"/><result type="Integer"/></operation>')),
         "more than one result"),
        ("unknown result type", library(service('<operation name="Op"><result type="Nope"/></operation>')),
         "S.Op result: unknown type 'Nope'"),
        ("a scope the gate does not know",
         library(service('<operation name="Op"><param name="AStoreId" type="Int64" scope="store"/></operation>')),
         "S.Op.AStoreId scope: 'store' is neither storehouse nor shop nor partner nor bill nor account nor billshop nor billdetail nor 'harmless: <reason>'"),
        ("harmless without its reason",
         library(service('<operation name="Op"><param name="AShopId" type="Int64" scope="harmless:  "/></operation>')),
         "S.Op.AShopId scope: 'harmless:  ' is neither"),
        ("a scope on a text", library(service('<operation name="Op"><param name="AShopId" type="String" scope="shop"/></operation>')),
         "S.Op.AShopId: scope needs an Int64 or Integer argument"),
        ("an account on a number that names none",
         library(service('<operation name="Op"><param name="AAccount" type="Double" scope="account"/></operation>')),
         "S.Op.AAccount: scope needs an Int64 or Integer argument (or a String code)"),
        ("a cost withheld from what the caller sends",
         library(service('<operation name="Op"><param name="ACost" type="Double" cost="withheld"/></operation>')),
         "S.Op.ACost: cost=\"withheld\" on an In argument"),
        ("anyone without a reason", library(service('<operation name="Op" access="anyone:"/>')),
         "S.Op access: 'anyone:' is neither"),
        ("a right without its action id",
         library(service('<operation name="Op" access="right: 销售出库单/0"/>')),
         "S.Op access: '销售出库单/0' is not '<screen> 0x<action id, 16 digits>/<permit type>'"),
        ("a permit type past the stored bits",
         library(service('<operation name="Op" access="right: 销售出库单 0x0000000000000001/63"/>')),
         "is not '<screen> 0x<action id, 16 digits>/<permit type>'"),
        ("a cost field neither withheld nor harmless",
         library(f'<struct name="A" uid="{UID}"><field name="Cost" type="Double" cost="hidden"/></struct>'),
         "A.Cost cost: 'hidden' is neither withheld nor purchase nor 'harmless: <reason>'"),
        ("a number of a kind nobody knows",
         library(f'<struct name="A" uid="{UID}"><field name="Qty" type="Double" kind="amount"/></struct>'),
         "A.Qty kind: 'amount' is neither quantity nor sale-money nor bill-money nor account-money nor payable nor 'harmless: <reason>'"),
        ("a number both withheld and of a kind",
         library(f'<struct name="A" uid="{UID}"><field name="Price" type="Double" cost="withheld" kind="sale-money"/></struct>'),
         "A.Price: a number is either withheld (cost) or of a kind, not both"),
        ("a kind on a text",
         library(f'<struct name="A" uid="{UID}"><field name="Name" type="String" kind="quantity"/></struct>'),
         "A.Name: kind needs a number, not String"),
        ("purchase prices on an argument",
         library(service('<operation name="Op"><param name="APrice" type="Double" flag="Out" cost="purchase"/></operation>')),
         "S.Op.APrice: cost=\"purchase\" belongs to a structure's field"),
        ("purchase-when on a text",
         library(service('<operation name="Op"><param name="AFlag" type="String" purchase-when="1"/></operation>')),
         "S.Op.AFlag: purchase-when needs an In Int64 or Integer argument"),
        ("purchase-when on what the call answers",
         library(service('<operation name="Op"><param name="AFlag" type="Integer" flag="Out" purchase-when="1"/></operation>')),
         "S.Op.AFlag: purchase-when needs an In Int64 or Integer argument"),
        ("purchase-when that names no number",
         library(service('<operation name="Op"><param name="AFlag" type="Integer" purchase-when="in"/></operation>')),
         "S.Op.AFlag purchase-when: 'in' is not a list of whole numbers"),
        ("two purchase-when arguments",
         library(service('<operation name="Op"><param name="A" type="Integer" purchase-when="1"/>'
                         '<param name="B" type="Integer" purchase-when="1"/></operation>')),
         "S.Op: more than one purchase-when argument"),
        ("purchase-when on an answer without purchase fields",
         library(service('<operation name="Op"><param name="AFlag" type="Integer" purchase-when="1"/>'
                         '<result type="Double"/></operation>')),
         "S.Op.AFlag: purchase-when, but the answer holds no purchase field"),
    ]

    def test_each_broken_definition_is_refused_with_its_reason(self):
        for name, text, reason in self.CASES:
            with self.subTest(name):
                r = run(text)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn(reason, r.stderr)


class Output(unittest.TestCase):
    def test_signatures_of_the_real_definition_are_stable(self):
        r = subprocess.run([sys.executable, KVGEN, os.path.join(HERE, "..", "kvLibrary.xml"), "unused", "--prefix", "P",
                            "--namespace", "N", "--print-signatures"], capture_output=True, text=True, check=True)
        lines = dict(line.split("\t", 1) for line in r.stdout.splitlines())
        self.assertEqual(lines["kvService.GetMenuData"], "GetMenuData(In String,In String):String\t0x7487AEC2")
        self.assertEqual(lines["kvBillService.NewBill"], "NewBill(In String,Out BillInfo,In StringArray):Binary\t0x4F4A69F8")

    def test_a_repeated_inherited_name_gets_its_own_member_and_unchanged_files_are_kept(self):
        text = library(struct("A", [("x", "Integer")]) + struct("B", [("x", "String")], "A"))
        with tempfile.TemporaryDirectory() as tmp:
            path, out = os.path.join(tmp, "def.xml"), os.path.join(tmp, "out")
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            cmd = [sys.executable, KVGEN, path, out, "--prefix", "P", "--namespace", "N"]
            r = subprocess.run(cmd, capture_output=True, text=True, check=True)
            self.assertIn("B.x repeats an inherited name; C++ member x2", r.stderr)
            with open(os.path.join(out, "P.hpp"), encoding="utf-8") as f:
                self.assertIn("std::string x2{};", f.read())
            header = os.path.join(out, "P.hpp")
            os.utime(header, (1, 1))
            subprocess.run(cmd, capture_output=True, check=True)
            self.assertEqual(os.stat(header).st_mtime, 1)


if __name__ == "__main__":
    unittest.main()
