"""Random programs of calls on several puzzles, checked against a plain Python model after every
step.

The model starts from each object's own board and log (scrambles are random) and then predicts
every result, board and log. Failing calls must raise the right error and leave the object as it
was. VEXILO_STATEFUL_EXAMPLES sets how many programs run.
"""

from __future__ import annotations

import os
import re
from typing import Callable

from hypothesis import HealthCheck, settings
from hypothesis import strategies as st
from hypothesis.stateful import Bundle, RuleBasedStateMachine, invariant, precondition, rule

import vexilo
from support.model import Model, reachable
from support.standins import Str, value_whose_type_name

# Characters the host's own Unicode data assigns: its str.upper() is the model of upper-casing.
characters = st.characters(exclude_categories=("Cs", "Cn"))
texts = st.one_of(
    st.text(st.sampled_from("UDLRudlr"), max_size=40),
    st.text(characters, max_size=12),
    st.text(st.sampled_from("UDLRudlr\u00df\ufb02\ufb04\u0149\u00e9 x"), max_size=20),
)
surrogate_texts = st.builds(
    lambda before, surrogate, after: before + surrogate + after,
    st.text(characters, max_size=3),
    st.characters(min_codepoint=0xD800, max_codepoint=0xDFFF),
    st.text(characters, max_size=3),
)
not_strings = st.sampled_from([None, 5, 1.5, b"U", ["U"], bytearray(b"L"), object()])
# Keyword names that name no parameter; a lone surrogate cannot be encoded and never matches.
keywords = st.one_of(st.text(min_size=1, max_size=8), surrogate_texts).filter(
    lambda k: k not in ("direction", "sequence")
)


def sneaky_name() -> str:
    """Runs CALL_BACK whenever the type of SNEAKY is asked for its __qualname__, as move_tile's
    not-a-str message does while move_tile holds its object exclusively. One class serves every
    example and holds no puzzle: PyPy keeps alive every class whose instances reached C code."""
    if CALL_BACK:
        CALL_BACK[0]()
    return "Sneaky"


CALL_BACK: list[Callable[[], None]] = []
SNEAKY = value_whose_type_name(sneaky_name)


class PuzzleMachine(RuleBasedStateMachine):
    puzzles = Bundle("puzzles")

    def __init__(self) -> None:
        super().__init__()
        self.models: dict[int, tuple[vexilo.PuzzleCore, Model]] = {}

    def track(self, puzzle: vexilo.PuzzleCore) -> Model:
        model = Model(puzzle.get_mode(), puzzle.get_puzzle(), puzzle.get_cmds_str())
        self.models[id(puzzle)] = (puzzle, model)
        return model

    def model(self, puzzle: vexilo.PuzzleCore) -> Model:
        return self.models[id(puzzle)][1]

    @precondition(lambda self: len(self.models) < 4)
    @rule(target=puzzles, size=st.integers(1, 6), by_keyword=st.booleans())
    def construct(self, size: int, by_keyword: bool) -> vexilo.PuzzleCore:
        puzzle = vexilo.PuzzleCore(mode=size) if by_keyword else vexilo.PuzzleCore(size)
        model = self.track(puzzle)
        assert model.size == size
        assert len(model.log) == 1000 and set(model.log) <= set("UDLR")
        return puzzle

    @rule(
        case=st.sampled_from(
            [
                (
                    (),
                    {},
                    TypeError,
                    "PuzzleCore.__new__() missing 1 required positional argument: 'mode'",
                ),
                (
                    (3, 4),
                    {},
                    TypeError,
                    "PuzzleCore.__new__() takes 1 positional arguments but 2 were given",
                ),
                (
                    (3,),
                    {"mode": 4},
                    TypeError,
                    "PuzzleCore.__new__() got multiple values for argument 'mode'",
                ),
                (
                    (),
                    {"size": 3},
                    TypeError,
                    "PuzzleCore.__new__() got an unexpected keyword argument 'size'",
                ),
                (("3",), {}, TypeError, "argument 'mode': "),
                ((1.5,), {}, TypeError, "argument 'mode': "),
                ((-1,), {}, OverflowError, ""),
                ((2**64,), {}, OverflowError, ""),
                ((2**32,), {}, OverflowError, "out of range integral type conversion attempted"),
                (
                    (0,),
                    {},
                    BaseException,
                    "index out of bounds: the len is 0 but the index is 4294967295",
                ),
                ((4294967295,), {}, BaseException, "capacity overflow"),
            ]
        )
    )
    def construct_fails(
        self, case: tuple[tuple[object, ...], dict[str, object], type[BaseException], str]
    ) -> None:
        args, kwargs, kind, start = case
        try:
            vexilo.PuzzleCore(*args, **kwargs)  # type: ignore[arg-type]
        except kind as error:
            assert str(error).startswith(start)
            if kind is BaseException:
                assert not isinstance(error, Exception)
        else:
            raise AssertionError("constructed")

    @rule(puzzle=puzzles, text=texts, as_subclass=st.booleans(), by_keyword=st.booleans())
    def move_tile(
        self, puzzle: vexilo.PuzzleCore, text: str, as_subclass: bool, by_keyword: bool
    ) -> None:
        argument = Str(text) if as_subclass else text
        got = puzzle.move_tile(direction=argument) if by_keyword else puzzle.move_tile(argument)
        assert type(got) is str and got == self.model(puzzle).move_tile(text)

    @rule(puzzle=puzzles, direction=st.sampled_from("UDLR"))
    def move_letter(self, puzzle: vexilo.PuzzleCore, direction: str) -> None:
        assert puzzle.move_tile(direction) == self.model(puzzle).move_tile(direction)

    @rule(puzzle=puzzles, text=texts, by_keyword=st.booleans())
    def move_sequence(self, puzzle: vexilo.PuzzleCore, text: str, by_keyword: bool) -> None:
        got = puzzle.move_sequence(sequence=text) if by_keyword else puzzle.move_sequence(text)
        assert got is self.model(puzzle).move_sequence(text)

    @rule(
        puzzle=puzzles, text=surrogate_texts, method=st.sampled_from(["move_tile", "move_sequence"])
    )
    def surrogate_is_refused(self, puzzle: vexilo.PuzzleCore, text: str, method: str) -> None:
        try:
            getattr(puzzle, method)(text)
        except UnicodeEncodeError:
            pass
        else:
            raise AssertionError("a lone surrogate was accepted")

    @rule(puzzle=puzzles, value=not_strings, method=st.sampled_from(["move_tile", "move_sequence"]))
    def not_a_string(self, puzzle: vexilo.PuzzleCore, value: object, method: str) -> None:
        name = "direction" if method == "move_tile" else "sequence"
        try:
            getattr(puzzle, method)(value)
        except TypeError as error:
            kind = type(value).__qualname__
            assert str(error) == f"argument '{name}': '{kind}' object cannot be converted to 'str'"
        else:
            raise AssertionError("accepted a " + type(value).__name__)

    @rule(
        puzzle=puzzles,
        method=st.sampled_from(["move_tile", "move_sequence"]),
        shape=st.sampled_from(["none", "two", "twice", "keyword"]),
        value=st.one_of(st.sampled_from("UDLR"), not_strings),
        keyword=keywords,
    )
    def binding_fails(
        self, puzzle: vexilo.PuzzleCore, method: str, shape: str, value: object, keyword: str
    ) -> None:
        # Binding comes before any look at the values, so a wrong type changes nothing here.
        name = "direction" if method == "move_tile" else "sequence"
        display = f"PuzzleCore.{method}()"
        call = getattr(puzzle, method)
        calls: dict[str, tuple[Callable[[], object], str]] = {
            "none": (lambda: call(), f"{display} missing 1 required positional argument: '{name}'"),
            "two": (
                lambda: call(value, value),
                f"{display} takes 1 positional arguments but 2 were given",
            ),
            "twice": (
                lambda: call(value, **{name: "U"}),
                f"{display} got multiple values for argument '{name}'",
            ),
            "keyword": (
                lambda: call(**{keyword: value}),
                f"{display} got an unexpected keyword argument '"
                + keyword.encode("utf-8", "replace").decode("utf-8")
                + "'",
            ),
        }
        attempt, expected = calls[shape]
        try:
            attempt()
        except TypeError as error:
            assert str(error) == expected
        else:
            raise AssertionError("call bound")

    @rule(
        puzzle=puzzles,
        method=st.sampled_from(["get_puzzle", "get_mode", "get_cmds_str", "duration"]),
    )
    def surplus_argument(self, puzzle: vexilo.PuzzleCore, method: str) -> None:
        attempts: tuple[Callable[[], object], ...] = (
            lambda: getattr(puzzle, method)(1),
            lambda: getattr(puzzle, method)(x=1),
        )
        for attempt in attempts:
            try:
                attempt()
            except TypeError:
                pass
            else:
                raise AssertionError(method + " took an argument")

    @rule(puzzle=puzzles, inner=st.sampled_from(["move_tile", "get_puzzle", "duration"]))
    def reentrant_call(self, puzzle: vexilo.PuzzleCore, inner: str) -> None:
        seen: list[str] = []

        def call_back() -> None:
            try:
                getattr(puzzle, inner)(*(["U"] if inner == "move_tile" else []))
            except RuntimeError as error:
                seen.append(str(error))

        CALL_BACK.append(call_back)
        try:
            puzzle.move_tile(SNEAKY)  # type: ignore[arg-type]
        except TypeError as error:
            assert (
                str(error) == "argument 'direction': 'Sneaky' object cannot be converted to 'str'"
            )
        else:
            raise AssertionError("move_tile took a class instance")
        finally:
            CALL_BACK.clear()
        expected = "Already borrowed" if inner == "move_tile" else "Already mutably borrowed"
        assert seen == [expected]

    @rule(puzzle=puzzles)
    def duration(self, puzzle: vexilo.PuzzleCore) -> None:
        text = puzzle.duration()
        match = re.fullmatch(r"(0|[1-9]\d*):(0|[1-5]?\d):(0|[1-5]?\d)", text)
        assert match, text

    @invariant()
    def objects_match_their_models(self) -> None:
        for puzzle, model in self.models.values():
            assert puzzle.get_puzzle() == model.board
            assert puzzle.get_cmds_str() == model.log
            assert puzzle.get_mode() == model.size
            assert reachable(model.board)
            # Both borrows can still be taken: a move of the empty text changes nothing at all.
            assert puzzle.move_tile("") == ""


PuzzleMachine.TestCase.settings = settings(
    max_examples=int(os.environ.get("VEXILO_STATEFUL_EXAMPLES", "25")),
    stateful_step_count=30,
    deadline=None,
    suppress_health_check=[HealthCheck.too_slow, HealthCheck.filter_too_much],
)
test_puzzle_machine = PuzzleMachine.TestCase
