"""Walks a running TAXII 2.1 server with the OASIS client taxii2client.v21.

Usage: taxii_interop_check.py DISCOVERY_URL KEY COLLECTION_ID=COUNT ...

Reads discovery, the API root, the collection list and each named collection
through as_pages at per_request 1, 7 and 100, and checks that every page
holds every object exactly once (COUNT objects in all); then that a missing
key gets 401, an unknown collection 404 and an Accept without a TAXII type
406. Prints one line per finding that is wrong and exits 1 when there is one.
"""

import sys

import requests
import requests.auth
from taxii2client import v21


class BearerAuth(requests.auth.AuthBase):
    def __init__(self, key):
        self.key = key

    def __call__(self, request):
        request.headers["Authorization"] = "Bearer " + self.key
        return request


def walk(collection, per_request):
    ids = []
    for envelope in v21.as_pages(collection.get_objects, per_request=per_request):
        objects = envelope.get("objects", [])
        if envelope.get("more") and len(objects) != per_request:
            raise AssertionError("a page of %d objects at per_request %d announces more"
                                 % (len(objects), per_request))
        ids.extend(obj["id"] for obj in objects)
    return ids


def status_of(call):
    try:
        call()
    except requests.exceptions.HTTPError as error:
        return error.response.status_code
    return 200


def main():
    url, key = sys.argv[1], sys.argv[2]
    expected = dict((pair.split("=")[0], int(pair.split("=")[1])) for pair in sys.argv[3:])
    wrong = []
    server = v21.Server(url, auth=BearerAuth(key))
    if not server.title:
        wrong.append("discovery has no title")
    roots = server.api_roots
    if len(roots) != 1 or server.default is None or roots[0].url != server.default.url:
        wrong.append("discovery names %d API roots" % len(roots))
    root = roots[0]
    if "2.1" not in root.versions and "application/taxii+json;version=2.1" not in root.versions:
        wrong.append("API root versions %r" % (root.versions,))
    collections = dict((c.id, c) for c in root.collections)
    for collection_id, count in expected.items():
        collection = collections.get(collection_id)
        if collection is None:
            wrong.append("collection %s is not listed" % collection_id)
            continue
        if not collection.can_read:
            wrong.append("collection %s cannot be read" % collection_id)
        for per_request in (1, 7, 100):
            ids = walk(collection, per_request)
            if len(ids) != count or len(set(ids)) != count:
                wrong.append("%s at per_request %d: %d objects, %d distinct, %d expected"
                             % (collection_id, per_request, len(ids), len(set(ids)), count))
    without_key = v21.Server(url)
    statuses = {
        "missing key": (status_of(lambda: without_key.refresh()), 401),
        "unknown collection": (status_of(
            lambda: v21.Collection(root.url + "collections/no-such-collection/",
                                   conn=server._conn).refresh()), 404),
        "Accept without a TAXII type": (status_of(
            lambda: server._conn.get(root.url + "collections/", headers={"Accept": "text/html"})),
            406),
    }
    for what, (got, want) in statuses.items():
        if got != want:
            wrong.append("%s: status %d, %d expected" % (what, got, want))
    for line in wrong:
        print(line)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
