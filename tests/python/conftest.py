"""pytest's settings for the Python tests. What the tests share is in
helpers.py, and the Hypothesis strategies in strategies.py."""

from hypothesis import HealthCheck, settings

# Test machines are shared and busy: how fast examples come is no test.
settings.register_profile("shared", suppress_health_check=[HealthCheck.too_slow], deadline=None)
settings.load_profile("shared")
