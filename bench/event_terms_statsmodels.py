"""The event and station terms fitted in Python with statsmodels' MixedLM, the way users fit them.

Usage: event_terms_statsmodels.py REPEATS FILE EVENTS STATIONS. FILE holds one record a line: event index,
station index, residual. Event and station are crossed random intercepts, which MixedLM takes as variance
components of one group holding every record, fitted by maximum likelihood (reml=False) with its default
settings. Prints the median wall-clock and processor seconds of building and fitting the model, then
c, tau, phi_s2s, phi_0 and the log-likelihood, then one event term a line and one station term a line.
"""
import statistics
import sys
import time
import warnings

import numpy
import pandas
import statsmodels.formula.api as smf


def fit(data):
    model = smf.mixedlm("R ~ 1", data, groups="group", re_formula="0",
                        vc_formula={"event": "0 + C(event)", "station": "0 + C(station)"})
    return model.fit(reml=False)


def main():
    repeats, path, events, stations = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    table = numpy.loadtxt(path, ndmin=2)
    data = pandas.DataFrame({"event": table[:, 0].astype(int), "station": table[:, 1].astype(int),
                             "R": table[:, 2], "group": 0})
    wall, cpu = [], []
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        for _ in range(repeats):
            start, start_cpu = time.perf_counter(), time.process_time()
            result = fit(data)
            wall.append(time.perf_counter() - start)
            cpu.append(time.process_time() - start_cpu)
    print(f"{statistics.median(wall):.6f} {statistics.median(cpu):.6f}")
    variances = dict(zip(result.model.exog_vc.names, result.vcomp))
    print(f"{result.fe_params.iloc[0]:.12g} {numpy.sqrt(variances['event']):.12g} "
          f"{numpy.sqrt(variances['station']):.12g} "
          f"{numpy.sqrt(result.scale):.12g} {result.llf:.12g}")
    terms = result.random_effects[0]
    for factor, count in (("event", events), ("station", stations)):
        for level in range(count):
            print(f"{terms.get(f'{factor}[C({factor})[{level}]]', 0.0):.12g}")


if __name__ == "__main__":
    main()
