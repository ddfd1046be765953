#!/usr/bin/env python3
"""The soak's shrinker: a failure that needs two given files of a tree is
brought down to exactly those two, and a different failure met on the way
does not take its place."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import roundtrip  # noqa: E402


class Shrink(unittest.TestCase):
    def run_shrink(self, trip, n=24):
        saved = roundtrip.round_trip
        roundtrip.round_trip = trip
        try:
            return roundtrip.shrink(None, None, None, None, list(range(n)), "hd", True, "script")
        finally:
            roundtrip.round_trip = saved

    def test_two_files_needed(self):
        def trip(work, progs, master, manifest, keep, *rest):
            if 3 in keep and 17 in keep:
                raise roundtrip.Failure("bytes differ C\\X (10 -> 9)")
        keep, why = self.run_shrink(trip)
        self.assertEqual(keep, [3, 17])
        self.assertIn("bytes differ", why)

    def test_other_failure_kind_is_not_kept(self):
        # Without file 5 the run ends otherwise (nothing selected): that is
        # not the failure being shrunk, so file 5 stays.
        def trip(work, progs, master, manifest, keep, *rest):
            if 5 not in keep:
                raise roundtrip.Failure("flopsave (script) exit 3: no file matches")
            if 11 in keep:
                raise roundtrip.Failure("missing C\\B\\F.TXT")
        keep, why = self.run_shrink(trip)
        self.assertEqual(keep, [5, 11])
        self.assertIn("missing", why)

    def test_passing_tree_is_left_whole(self):
        keep, why = self.run_shrink(lambda *a: None, n=6)
        self.assertEqual(keep, list(range(6)))
        self.assertIn("passed when run again", why)


if __name__ == "__main__":
    unittest.main()
