#!/usr/bin/env python3
"""Checks of the service definition file kvLibrary.xml.

The generator and the server trust this file: a type name that resolves to nothing, a second
result, an operation defined twice in one interface or a record id squeezed into 32 bits would
only show up much later as a broken build or a wrong value on the wire. These checks catch them
at the source.

Usage: test_definition.py [path/to/kvLibrary.xml]   (default: the file beside this folder)
"""
import copy
import os
import re
import sys
import unittest
import xml.etree.ElementTree as ET

DEFINITION = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'kvLibrary.xml')

SIMPLE_TYPES = {t.lower() for t in (
    'Integer', 'Int64', 'Double', 'Currency', 'Decimal', 'Boolean', 'DateTime', 'String',
    'AnsiString', 'Utf8String', 'WideString', 'Variant', 'Guid', 'Xml', 'Binary')}

# The services of the library in definition order: name, number of its own operations, abstract.
EXPECTED_SERVICES = [
    ('DataAbstractService', 14, True),
    ('BaseLoginService', 1, True),
    ('SimpleLoginService', 1, True),
    ('MultiDbLoginService', 1, True),
    ('MultiDbLoginServiceV5', 2, True),
    ('kvMessageService', 1, False),
    ('LoginService', 4, False),
    ('kvService', 13, False),
    ('kvBaseInfoService', 73, False),
    ('kvBillService', 48, False),
    ('kvQueryService', 15, False),
    ('kvLookupService', 9, False),
    ('kvSystemService', 40, False),
    ('kvFinanceService', 12, False),
    ('kvPromotionService', 9, False),
    ('kvRetailService', 20, False),
    ('kvGoodsService', 29, False),
    ('kvFrameworkService', 15, False),
    ('kvBusinessService', 0, False),
    ('kvAliService', 3, False),
    ('kvBillServiceEx', 9, False),
    ('kvSMSService', 4, False),
]

# Names that look like record ids but hold something else; every other one must be 64-bit.
NOT_RECORD_IDS = {
    ('UserInfo', 'SessionID'),          # session id as GUID text
    ('UserInfo', 'UserID'),             # the login name as typed
    ('Login', 'aUserID'),               # the same, for the data layer's login services
    ('ClientLogin', 'AUserId'),         # the employee id as text, as the login form sends it
    ('GetLoginShops', 'AUserId'),       # the same, asked before the shop is chosen
    ('ClientLoginToShop', 'AUserId'),   # the same, with the shop chosen
    ('GetBaseObjectClassId', 'AClassFieldId'),  # a column name
    ('HasPartnerPermit', 'AIsClassId'),         # a flag
    ('QueryOrder', 'ABuyerId'),         # the online shop's buyer account name
}
ID_NAME = re.compile(r'(Id|ID|_id|Ids|IDs)$')

# An argument named as the id of a record of a kind the call gate checks: a bill, a bill's line, a
# storehouse, a shop, a partner, an account. An operation that reads by one declares the scope that
# checks it (server/contract/FORMAT.md); `harmless` stands only for one that selects nothing of
# another's, each listed here with why.
RECORD_ID = re.compile(r'^A?(Ref|Src|Dest|Cur|Current|RepairIn)?(Bill|BillDetail|StoreHouse|Shop|Partner|Account)_?Id$', re.IGNORECASE)
HARMLESS_RECORD_IDS = {
    ('LoginService', 'ClientLoginToShop', 'AShopId'):
        'the login, before a session is made: checked against the proven user\'s shops',
    ('kvBaseInfoService', 'IsAccountUsed', 'AccountId'):
        'whether an account is used, no figure of it (scope="account" would refuse a withheld account)',
    ('kvBillService', 'NextBillId', 'ABillId'): 'a position to step from: the bills stepped to are of the user\'s shops',
    ('kvBillService', 'PrevBillId', 'ABillId'): 'the same',
    ('kvRetailService', 'GetNextBillId', 'ACurrentBillId'): 'the same',
    ('kvRetailService', 'GetPrevBillId', 'ACurrentBillId'): 'the same',
    ('kvBillServiceEx', 'GetNextBillId', 'ABillId'): 'the same',
    ('kvBillServiceEx', 'GetPrevBillId', 'ABillId'): 'the same',
    ('kvBillService', 'BuildDoRepairBill', 'ARepairInBillDetailId'):
        'a line of the repair-in bill the gate checks; the repair bills are the administrator\'s alone',
    ('kvBillService', 'BuildRepairOverBill', 'ARepairInBillDetailId'): 'the same',
    ('kvLookupService', 'GetPartnerById', 'APartnerId'): 'a lookup row: one outside the partner rule is left out',
    ('kvFrameworkService', 'BillIdToCode', 'ABillId'): 'a conversion that finds the bills of the user\'s shops only',
    ('kvBillServiceEx', 'BillIdToCode', 'ABillId'): 'the same',
    ('kvBillServiceEx', 'DiscardBill', 'ABillId'): 'not used: nothing is read or written',
}
INT64_TYPES = {'int64', 'largeintarray', 'intarray'}

GUID = re.compile(r'^\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\}$')
FLAGS = {'In', 'Out', 'InOut'}


class Definition:
    """The parsed file with look-ups by lower-case name."""

    def __init__(self, root):
        self.root = root
        self.structs = self._by_name('struct')
        self.arrays = self._by_name('array')
        self.enums = self._by_name('enum')
        self.exceptions = self._by_name('exception')
        self.services = self.root.findall('service')
        self.service_by_name = {s.get('name').lower(): s for s in self.services}

    def _by_name(self, tag):
        return {e.get('name').lower(): e for e in self.root.findall(tag)}

    def is_type(self, name):
        n = (name or '').lower()
        return n in SIMPLE_TYPES or n in self.structs or n in self.arrays or n in self.enums

    def chain(self, element, table):
        """The element and its ancestors, nearest first; stops at a cycle or an unknown name."""
        out, seen = [], set()
        while element is not None and element.get('name').lower() not in seen:
            seen.add(element.get('name').lower())
            out.append(element)
            element = table.get((element.get('ancestor') or '').lower())
        return out


def where(*parts):
    return '.'.join(p for p in parts if p)


class DefinitionTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.d = Definition(ET.parse(DEFINITION).getroot())

    def test_library_identity(self):
        root = self.d.root
        self.assertEqual(root.tag, 'library')
        self.assertEqual(root.get('name'), 'kvLibrary')
        self.assertEqual(root.get('uid'), '{50484D8D-E912-4147-9030-92DB277F858C}')
        self.assertEqual(root.get('version'), '3.0')
        known = {'struct', 'array', 'enum', 'exception', 'eventsink', 'service'}
        self.assertEqual([e.tag for e in root if e.tag not in known], [])

    def test_every_type_reference_resolves(self):
        d, bad = self.d, []

        def need(ctx, type_name):
            if not d.is_type(type_name):
                bad.append(f'{ctx}: {type_name!r}')

        for s in d.structs.values():
            for f in s.findall('field'):
                need(where(s.get('name'), f.get('name')), f.get('type'))
            anc = s.get('ancestor')
            if anc and anc.lower() not in d.structs:
                bad.append(f'{s.get("name")}: ancestor {anc!r}')
        for a in d.arrays.values():
            need(a.get('name'), a.get('element'))
        for e in d.exceptions.values():
            for f in e.findall('field'):
                need(where(e.get('name'), f.get('name')), f.get('type'))
            anc = e.get('ancestor')
            if anc and anc.lower() not in d.exceptions:
                bad.append(f'{e.get("name")}: ancestor {anc!r}')
        for sink in d.root.findall('eventsink'):
            for ev in sink.findall('event'):
                for p in ev.findall('param'):
                    need(where(sink.get('name'), ev.get('name'), p.get('name')), p.get('type'))
        for s in d.services:
            anc = s.get('ancestor')
            if anc and anc.lower() not in d.service_by_name:
                bad.append(f'{s.get("name")}: ancestor {anc!r}')
            for op in s.findall('operation'):
                for p in op.findall('param'):
                    need(where(s.get('name'), op.get('name'), p.get('name')), p.get('type'))
                for r in op.findall('result'):
                    need(where(s.get('name'), op.get('name'), 'Result'), r.get('type'))
        self.assertEqual(bad, [])

    def test_type_names_are_unique_and_ancestry_is_acyclic(self):
        d = self.d
        names = [e.get('name').lower() for e in d.root if e.tag in ('struct', 'array', 'enum', 'exception')]
        self.assertEqual(sorted(n for n in set(names) if names.count(n) > 1), [])
        self.assertEqual(sorted(n for n in names if n in SIMPLE_TYPES), [])
        services = [s.get('name').lower() for s in d.services]
        self.assertEqual(sorted(n for n in set(services) if services.count(n) > 1), [])
        for table in (d.structs, d.exceptions, d.service_by_name):
            for e in table.values():
                top = d.chain(e, table)[-1]
                anc = (top.get('ancestor') or '').lower()
                self.assertFalse(anc and anc in table, f'{e.get("name")}: ancestry loops')

    def test_services_in_order_with_their_operation_counts(self):
        got = [(s.get('name'), len(s.findall('operation')), s.get('abstract') == 'true')
               for s in self.d.services]
        self.assertEqual(got, EXPECTED_SERVICES)
        for s in self.d.services:
            for attr in ('uid', 'interface-uid'):
                self.assertRegex(s.get(attr) or '', GUID, f'{s.get("name")} {attr}')

    def test_operation_shapes(self):
        d, bad = self.d, []
        for s in d.services:
            seen = {}
            for svc in reversed(d.chain(s, d.service_by_name)):
                for op in svc.findall('operation'):
                    key = op.get('name').lower()
                    if key in seen:
                        bad.append(f'{s.get("name")}: {op.get("name")} also in {seen[key]}')
                    seen[key] = svc.get('name')
            for op in s.findall('operation'):
                ctx = where(s.get('name'), op.get('name'))
                results = op.findall('result')
                if len(results) > 1:
                    bad.append(f'{ctx}: {len(results)} results')
                params = op.findall('param')
                names = [p.get('name').lower() for p in params]
                for n in sorted({n for n in names if names.count(n) > 1}):
                    bad.append(f'{ctx}: parameter {n} twice')
                for p in params:
                    if p.get('flag') not in FLAGS:
                        bad.append(f'{ctx}.{p.get("name")}: flag {p.get("flag")!r}')
                    if p.get('name').lower() == 'result':
                        bad.append(f'{ctx}: a parameter named Result')
                unknown = [c.tag for c in op if c.tag not in ('param', 'result')]
                if unknown:
                    bad.append(f'{ctx}: unexpected {unknown}')
        self.assertEqual(bad, [])

    def test_members_are_distinct_along_the_ancestry(self):
        """A wire name may repeat an ancestor's, but then it needs a C++ member name of its own."""
        d, bad = self.d, []
        for s in list(d.structs.values()) + list(d.exceptions.values()):
            table = d.structs if s.tag == 'struct' else d.exceptions
            members = {}
            for owner in reversed(d.chain(s, table)):
                for f in owner.findall('field'):
                    m = (f.get('member') or f.get('name')).lower()
                    if m in members:
                        bad.append(f'{s.get("name")}: member {m} of {owner.get("name")} '
                                   f'repeats one of {members[m]}')
                    members[m] = owner.get('name')
        for e in d.enums.values():
            values = [v.get('name') for v in e.findall('value')]
            if not values or len(set(values)) != len(values):
                bad.append(f'{e.get("name")}: values {values}')
        self.assertEqual(bad, [])

    def test_uids_are_guids_and_unique(self):
        uids = {}
        bad = []
        for e in self.d.root.iter():
            for attr in ('uid', 'interface-uid'):
                u = e.get(attr)
                if u is None:
                    continue
                label = f'{e.tag} {e.get("name")} {attr}'
                if not GUID.match(u):
                    bad.append(f'{label}: {u}')
                elif u in uids:
                    bad.append(f'{label}: {u} also {uids[u]}')
                uids.setdefault(u, label)
        self.assertEqual(bad, [])

    def test_record_ids_select_by_their_scope(self):
        """An id named as a bill, line, storehouse, shop, partner or account is checked at the gate."""
        bad, harmless = [], set()
        for s in self.d.services:
            for o in s.findall('operation'):
                for p in o.findall('param'):
                    key = (s.get('name'), o.get('name'), p.get('name'))
                    if RECORD_ID.match(p.get('name')) and (p.get('scope') or '').startswith('harmless'):
                        harmless.add(key)
                        if key not in HARMLESS_RECORD_IDS:
                            bad.append('.'.join(key) + ': harmless, but it names a record the gate checks')
        bad += ['.'.join(k) + ': listed as harmless, declared otherwise' for k in sorted(set(HARMLESS_RECORD_IDS) - harmless)]
        self.assertEqual(bad, [])

    def test_record_ids_are_64_bit(self):
        d, bad = self.d, []

        def check(owner, item):
            name, type_name = item.get('name'), (item.get('type') or '').lower()
            if ID_NAME.search(name) and (owner, name) not in NOT_RECORD_IDS and type_name not in INT64_TYPES:
                bad.append(f'{owner}.{name}: {item.get("type")}')

        for e in list(d.structs.values()) + list(d.exceptions.values()):
            for f in e.findall('field'):
                check(e.get('name'), f)
        for s in d.services:
            for op in s.findall('operation'):
                for p in op.findall('param'):
                    check(op.get('name'), p)
        self.assertEqual(bad, [])


def find(root, tag, name):
    return next(e for e in root.iter(tag) if e.get('name') == name)


def op(root, service, operation):
    return next(o for o in find(root, 'service', service).findall('operation') if o.get('name') == operation)


def set_attr(element, attr, value):
    element.set(attr, value)


def swap_names(a, b):
    name = a.get('name')
    a.set('name', b.get('name'))
    b.set('name', name)


# Faults planted into a copy of the definition, each with the check that must refuse it.
PLANTED_FAULTS = [
    ('a field of an unknown type',
     lambda r: set_attr(find(r, 'struct', 'BillInfo').find('field'), 'type', 'LongWord'),
     'test_every_type_reference_resolves'),
    ('a parameter naming a structure that is not there',
     lambda r: set_attr(op(r, 'kvBillService', 'PostBill').find('param'), 'type', 'BillPostInfos'),
     'test_every_type_reference_resolves'),
    ('an ancestor that is not there',
     lambda r: set_attr(find(r, 'service', 'kvService'), 'ancestor', 'DataService'),
     'test_every_type_reference_resolves'),
    ('a second result',
     lambda r: op(r, 'kvService', 'GetServerTime').append(ET.Element('result', type='String')),
     'test_operation_shapes'),
    ('a parameter without a valid flag',
     lambda r: set_attr(op(r, 'kvService', 'GetMenuData').find('param'), 'flag', 'Result'),
     'test_operation_shapes'),
    ('an own operation that repeats an inherited one',
     lambda r: set_attr(op(r, 'kvService', 'GetServerTime'), 'name', 'getdata'),
     'test_operation_shapes'),
    ('a missing operation',
     lambda r: find(r, 'service', 'kvSMSService').remove(find(r, 'service', 'kvSMSService').find('operation')),
     'test_services_in_order_with_their_operation_counts'),
    ('two services swapped',
     lambda r: swap_names(find(r, 'service', 'kvQueryService'), find(r, 'service', 'kvLookupService')),
     'test_services_in_order_with_their_operation_counts'),
    ('a repeated wire name without a member name of its own',
     lambda r: next(f for f in find(r, 'struct', 'GoodsInfo').findall('field')
                    if f.get('name') == 'HelpUnit').attrib.pop('member', None) or True,
     'test_members_are_distinct_along_the_ancestry'),
    ('a record id in 32 bits',
     lambda r: set_attr(find(r, 'struct', 'BillInfo').find('field'), 'type', 'Integer'),
     'test_record_ids_are_64_bit'),
    ('a 32-bit id parameter',
     lambda r: set_attr(op(r, 'kvBillService', 'CheckBillExists').find('param'), 'type', 'Integer'),
     'test_record_ids_are_64_bit'),
    ('a bill id declared harmless',
     lambda r: set_attr(op(r, 'kvBillService', 'GetBillInfo').find('param'), 'scope', 'harmless: planted'),
     'test_record_ids_select_by_their_scope'),
    ('a line id declared harmless',
     lambda r: set_attr(op(r, 'kvBillService', 'GetBillGoodsBaseInfo').find('param'), 'scope', 'harmless: planted'),
     'test_record_ids_select_by_their_scope'),
    ('a UID used twice',
     lambda r: set_attr(find(r, 'struct', 'Entity'), 'uid', find(r, 'struct', 'BillInfo').get('uid')),
     'test_uids_are_guids_and_unique'),
    ('a type defined twice in other case',
     lambda r: set_attr(find(r, 'array', 'IntArray'), 'name', 'LARGEINTARRAY'),
     'test_type_names_are_unique_and_ancestry_is_acyclic'),
    ('an ancestry loop',
     lambda r: set_attr(find(r, 'struct', 'Entity'), 'ancestor', 'GoodsInfo'),
     'test_type_names_are_unique_and_ancestry_is_acyclic'),
]


class PlantedFaultTest(unittest.TestCase):
    """Each check refuses a copy of the definition with one fault planted into it."""

    def test_each_check_refuses_its_fault(self):
        clean = ET.parse(DEFINITION).getroot()
        for label, plant, check in PLANTED_FAULTS:
            with self.subTest(label):
                root = copy.deepcopy(clean)
                plant(root)
                case = DefinitionTest(check)
                case.d = Definition(root)
                with self.assertRaises(AssertionError):
                    getattr(case, check)()


if __name__ == '__main__':
    if len(sys.argv) > 1 and not sys.argv[1].startswith('-'):
        DEFINITION = sys.argv.pop(1)
    unittest.main(verbosity=2)
