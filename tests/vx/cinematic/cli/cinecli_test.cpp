// The cinematic client through the game channel: scripts written by the
// assembler arrive in pieces, are read into records, groups and tokens, and
// play on the stepped frames of the game camera; the UI hears the start, the
// end, captions and fades. Faults of the server's data are refused or
// mended with a log line and never stop the client.
#include "tests/vx/cinematic/cli/cine_fixture.h"

#include <cmath>

#include "engine/agent/agentlocal.h"

namespace cine_test {

// Drives the client by sending wire messages and stepping frames, then compares the script state,
// the broadcast UI lines, the log and the returned camera with what the text should give. A usual
// test transfers an assembled script, starts it, plays a group and steps time with Update, whose
// seconds add up on the script's clock. Heard and Logged empty what they return, so a check covers
// just the time since the last call, and an extra call discards earlier lines. Tests that loop
// over cases call CinematicCliReset at the end of a round so that the next one begins without a
// script.
constexpr float PI = 3.14159265f;
constexpr float DEGREE = PI / 180.0f;

// --- Reading ----------------------------------------------------------------------------

class CineRead : public CineFixture {};

// The same text is assembled with both header values. With header 0 the track byte is left out of
// the stream, so the reader must fill in track 0 and still find the later fields at their shifted
// places.
TEST_F(CineRead, HeaderDecidesWhetherTracksAreInTheStream) {
    for (u32 header : {0u, 1u}) {
        SCOPED_TRACE(header);
        const std::string text = "header " + std::to_string(header) + "\ntrack 7\ngroup 1\n@250 Hold 3\n@500 FadeIn 100\n";
        // With header 0 this is 1 + 6 + 4 + 6 + 2 = 19 bytes, with header 1 it is 21. The leading
        // 1 is the header byte, each 6 is a statement's number, group and time, the 4 is the
        // operand of Hold and the 2 that of FadeIn.
        const std::vector<u8> bytes = Assemble(text);
        // Number, [track], group, time, then a u32 and a u16.
        EXPECT_EQ(bytes.size(), 1u + (header ? 2u : 0u) + 6 + 4 + 6 + 2);
        Transfer(bytes);
        ASSERT_TRUE(Script());
        ASSERT_EQ(Script()->statements.Count(), 2u);
        const CineRecord &hold = Script()->statements[0];
        EXPECT_EQ(hold.statement, (u32)CINE_HOLD);
        EXPECT_EQ(hold.track, header ? 7u : 0u);
        EXPECT_EQ(hold.group, 1u);
        // Times travel as milliseconds and are held as seconds, so 250 becomes 0.25.
        EXPECT_FLOAT_EQ(hold.time, 0.25f);
        EXPECT_EQ(hold.a, 3u);
        EXPECT_EQ(Script()->statements[1].a, 100u);
        // The group list is indexed by group number. A script that uses just group 1 therefore has
        // two entries, the first standing for group 0.
        ASSERT_EQ(Script()->groups.Count(), 2u);
        EXPECT_EQ(Script()->groups[1].first, 0u);
        EXPECT_EQ(Script()->groups[1].count, 2u);
        EXPECT_TRUE(Logged().empty());
        CinematicCliReset();
    }
}

// Equal texts are not shared: the second "Dawn" gets its own place in the pool, so its operand
// differs from the first one's 0 and still resolves to the same literal.
TEST_F(CineRead, TextsGoToThePoolOnceForEveryStatement) {
    Transfer(Assemble("Caption \"Dawn\" 2\nCaption \"Dawn\" 2\n"));
    ASSERT_TRUE(Script());
    const CineRecord &first = Script()->statements[0], &second = Script()->statements[1];
    EXPECT_EQ(first.a, 0u);
    EXPECT_NE(second.a, first.a);
    EXPECT_EQ(std::u16string(CineScriptText(Script(), second.a)), CineAsmCodedLiteral(u"Dawn"));
}

// Streams that break off or hold what no definition allows: the statements
// before the fault stay, and the reading is logged once.
TEST_F(CineRead, AFaultEndsTheReadingAndKeepsWhatCameBefore) {
    // The reader does not look for the next good statement after a fault. Where a valid Hold 3
    // follows the bad one it is lost too, so kept counts just the statements ahead of the fault,
    // down to 0 when the first one is bad.
    const struct {
        const char *name;
        const char *text;
        u32 kept;
    } cases[] = {
        {"last statement cut", "Hold 1\nHold 2\nFadeIn 300\ncut 1\n", 2},
        {"text without terminator", "Hold 1\nCaption \"Never ends\" 3\nunterminated\n", 1},
        {"statement 95", "Hold 1\nHold 2\nraw 95 0 0 0 0 0 0\nHold 3\n", 2},
        {"statement without definition", "Hold 1\nraw 35 0 0 0 0 0 0\nHold 3\n", 1},
        {"statement 255", "raw 255\nHold 3\n", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Transfer(Assemble(c.text));
        ASSERT_TRUE(Script());
        EXPECT_EQ(Script()->statements.Count(), c.kept);
        const std::vector<std::string> logged = Logged();
        // The exact count matters here: one broken stream must give a single log line, whatever
        // the kind of fault.
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_EQ(logged[0], "Invalid cinematic script received");
        CinematicCliReset();
    }
}

// A group is held as one range, a first index and a count, so it cannot describe two separate
// runs. The statements are numbered 0 to 3; group 2 owns 0, 1 and 3, and the later run replaces
// the earlier, leaving first 3 and count 1.
TEST_F(CineRead, AGroupInTwoRunsKeepsItsLast) {
    Transfer(Assemble("group 2\nHold 1\nHold 2\ngroup 0\nHold 3\ngroup 2\nHold 4\n"));
    ASSERT_TRUE(Script());
    ASSERT_EQ(Script()->groups.Count(), 3u);
    EXPECT_EQ(Script()->groups[2].first, 3u);
    EXPECT_EQ(Script()->groups[2].count, 1u);
    EXPECT_EQ(Script()->groups[0].first, 2u);
    EXPECT_EQ(Script()->groups[0].count, 1u);
}

// Position definitions go into a table looked up by token while the script is read, so they never
// take up a place among the statements. Token 4 is defined twice and must return the second point.
// The ground variant carries no height and needs the map that SetUp creates.
TEST_F(CineRead, PositionTokensAreNoRecordsAndTheLastDefinitionWins) {
    Transfer(Assemble("PositionDefine 4 10 20 30\nPositionDefine 4 -50 60 -70\nPositionDefineOnGround 2 5 6\n"));
    ASSERT_TRUE(Script());
    EXPECT_EQ(Script()->statements.Count(), 0u);
    const MathVec3 *point = CineScriptFindPosition(Script(), 4);
    ASSERT_TRUE(point);
    EXPECT_EQ(point->x, -50.0f);
    EXPECT_EQ(point->y, 60.0f);
    EXPECT_EQ(point->z, -70.0f);
    // On the ground: the terrain's altitude there.
    ASSERT_TRUE(CineScriptFindPosition(Script(), 2));
    EXPECT_EQ(CineScriptFindPosition(Script(), 2)->z, MapQueryTerrainAltitude({5, 6}, 0));
}

// --- Transfer and start --------------------------------------------------------------------

class CineClient : public CineFixture {};

// The first piece of a new transfer ends the running cinematic at once, before the closing empty
// piece arrives. The bytes of that same piece must survive the ending: the script built afterwards
// holds both new statements.
TEST_F(CineClient, APieceWhileACinematicRunsEndsItAndStartsNewData) {
    Play("Hold 1\n");
    EXPECT_EQ(Heard(), (std::vector<std::string>{"start 1"}));
    EXPECT_TRUE(AvIsCinematic());
    const std::vector<u8> next = Assemble("Hold 2\nHold 3\n");
    Piece(next.data(), (u32)next.size());
    EXPECT_FALSE(CinematicCliIsRunning());
    EXPECT_FALSE(AvIsCinematic());
    EXPECT_EQ(Heard(), (std::vector<std::string>{"end"}));
    EXPECT_TRUE(Contains(Logged(), "Cinematic already running (map #0)"));
    Piece(nullptr, 0);
    ASSERT_TRUE(Script());
    EXPECT_EQ(Script()->statements.Count(), 2u);
    EXPECT_EQ(Script()->statements[1].a, 3u);
}

// A closing piece with no data before it still leaves a script object, with no statements and no
// groups, but it is logged as invalid.
TEST_F(CineClient, AnEmptyTransferBuildsAnEmptyScript) {
    Piece(nullptr, 0);
    ASSERT_TRUE(Script());
    EXPECT_EQ(Script()->statements.Count(), 0u);
    EXPECT_EQ(Script()->groups.Count(), 0u);
    EXPECT_EQ(Logged(), (std::vector<std::string>{"Invalid cinematic script received"}));
}

// Votes are sent in three states: without a script, with a script that is not started, and after
// the start. The first two are dropped rather than kept for later, so the UI hears just "votes 3
// 4".
TEST_F(CineClient, SkipVotesAreHeardOnlyOnceTheScriptStarted) {
    Receive(Msg(257).U8(1).U8(4));
    Transfer(Assemble("Hold 1\n"));
    Receive(Msg(257).U8(2).U8(4));
    EXPECT_TRUE(Heard().empty());
    Receive(Msg(261));
    Receive(Msg(257).U8(3).U8(4));
    EXPECT_EQ(Heard(), (std::vector<std::string>{"start 1", "votes 3 4"}));
}

// With no camera statement in the group, the view must stay where the game camera stood. The field
// of view is not taken over: the expected value is CINE_START_FOV, while the camera frame answers
// with 1.0.
TEST_F(CineClient, StartCapturesTheGameCamera) {
    s_eye = {300, 400, -500};
    s_target = {100, 400, -500};
    Play("Hold 1\n");
    const Frame f = Update(0.1f);
    EXPECT_NEAR(f.eye.x, 300, 0.01);
    EXPECT_NEAR(f.eye.y, 400, 0.01);
    EXPECT_NEAR(f.eye.z, -500, 0.01);
    EXPECT_NEAR(f.fov, CINE_START_FOV, 1e-6);
    EXPECT_TRUE(Script()->flags & CINE_FLAG_CAMERA_CAPTURED);
}

// A finish that comes before the start sets just the ended flag. The start is still announced, so
// the UI gets a matching start and end, and the first frame then stops the cinematic although Hold
// is not due for 5 seconds.
TEST_F(CineClient, FinishBeforeStartStopsAtTheFirstFrameAfterTheStart) {
    Transfer(Assemble("@5000 Hold 1\n"));
    Receive(Msg(256));
    EXPECT_TRUE(Script()->flags & CINE_FLAG_ENDED);
    Receive(Msg(261));
    EXPECT_EQ(Heard(), (std::vector<std::string>{"start 1"}));
    const Frame f = Update(0.016f);
    // Bit 0 of the returned flags tells the caller that the cinematic is over.
    EXPECT_EQ(f.flags & 1, 1u);
    EXPECT_FALSE(CinematicCliIsRunning());
    EXPECT_FALSE(AvIsCinematic());
    EXPECT_EQ(Heard(), (std::vector<std::string>{"end"}));
}

// Unlike message 256, message 263 lets pending statements play out. After one second the caption
// due at 2 seconds still holds the end back; at 2 seconds the caption and the end come in the same
// frame, in that order.
TEST_F(CineClient, EndRequestWaitsForTheTimedStatements) {
    Play("@2000 Caption \"Last\" 1\n");
    Receive(Msg(263));
    EXPECT_EQ(Update(1.0f).flags & 1, 0u);
    EXPECT_EQ(Update(1.0f).flags & 1, 1u);
    EXPECT_EQ(Heard(), (std::vector<std::string>{"start 1", "caption Last 1000", "end"}));
}

// Message 259 needs no transfer beforehand: it makes and starts an empty script itself. That is
// why nothing is logged here, while an empty transfer is reported as invalid.
TEST_F(CineClient, BeginWithoutStatementsStartsAnEmptyScript) {
    Receive(Msg(259).U8(1));
    ASSERT_TRUE(Script());
    EXPECT_TRUE(Script()->flags & CINE_FLAG_STARTED);
    EXPECT_EQ(Heard(), (std::vector<std::string>{"start 0", "hide-skip"}));
    EXPECT_TRUE(Logged().empty());
}

// A reset must clear two things: the running script, without broadcasting "end", and the pieces
// collected so far. The second half sends Hold 7, resets and closes the transfer; the script must
// come out empty, or old bytes would leak into the next transfer.
TEST_F(CineClient, ResetEndsWithoutAUiMessageAndDropsCollectedData) {
    Play("Hold 1\n");
    Heard();
    CinematicCliReset();
    EXPECT_FALSE(CinematicCliIsRunning());
    EXPECT_FALSE(AvIsCinematic());
    EXPECT_TRUE(Heard().empty());
    const std::vector<u8> half = Assemble("Hold 7\n");
    Piece(half.data(), (u32)half.size());
    CinematicCliReset();
    Piece(nullptr, 0);
    ASSERT_TRUE(Script());
    EXPECT_EQ(Script()->statements.Count(), 0u);
}

// Without a script the request returns 0 and sends nothing. With one, the whole message is its
// number, 106, as a little-endian 16-bit value, hence the bytes 106 and 0.
TEST_F(CineClient, SkipRequestIsSentWhileAScriptExists) {
    EXPECT_EQ(CinematicCliRequestSkip(), 0u);
    EXPECT_TRUE(m_conn.Sent().empty());
    Play("Hold 1\n");
    CinematicCliRequestSkip();
    EXPECT_EQ(m_conn.Sent(), (std::vector<u8>{106, 0}));
}

// The cinematic actors: agents of definition 5 belong to the cinematic
// client, which knows the one that exists. One that carries server data
// (which they never should) is logged and kept.
TEST_F(CineClient, TheCinematicAgentIsKnownWhileItExists) {
    // The round with 0 must not log the warning, the round with 7 must; the agent is recorded in
    // both.
    for (u32 serverData : {0u, 7u}) {
        SCOPED_TRACE(serverData);
        IAgent::AgentCreateParams p = {};
        p.agent = 30;
        p.agentDef = VX_AGENTDEF_CINEMATIC;
        p.serverData = serverData;
        p.point = {{100, 100}, 0, 0};
        p.facing = {1, 0};
        p.facingMode = 1;
        p.baseSpeed = 100;
        p.moveSpeed = 1.0f;
        p.boundingRadius = 20;
        p.targetPoint = {AGENT_INVALID_POSITION, 0, 0};
        p.segmentPoint = {AGENT_INVALID_POSITION, 0, 0};
        ASSERT_EQ(IAgent::IAgentCreateInWorlds(p), 1u);
        // Creating or removing an agent just queues a notification, so the queue must be
        // dispatched before the client's cinematicAgent changes.
        IAgent::IAgentGetContext()->notifyQueue.Dispatch();
        EXPECT_EQ(CinematicCliGetContext()->cinematicAgent, 30u);
        EXPECT_EQ(Contains(Logged(), "Cinematic agent 30 carries server data 7; ignored"), serverData != 0);
        IAgent::IAgentRemoveFromWorlds(30);
        IAgent::IAgentGetContext()->notifyQueue.Dispatch();
        EXPECT_EQ(CinematicCliGetContext()->cinematicAgent, 0u);
    }
}

// --- Playback ----------------------------------------------------------------------------

class CinePlay : public CineFixture {};

// Starting group 0 at 3 seconds leaves the clock alone and moves its statement from 1 to 3 + 1 = 4
// seconds. Starting group 1 sets the clock back to 0 and captures the camera again, here at (0,
// 700) from the target, a heading of a quarter turn. The waiting statement keeps its time of 4, so
// both captions come out when the new clock reaches 4.
TEST_F(CinePlay, GroupZeroKeepsTheTimeAndGroupOneRecapturesTheCamera) {
    Transfer(Assemble("group 0\n@1000 Caption \"Zero\" 1\ngroup 1\n@1000 Caption \"One\" 1\n"));
    Receive(Msg(261));
    Update(3.0f);
    Receive(Msg(258).U8(0));
    EXPECT_FLOAT_EQ(Script()->time, 3.0f);
    EXPECT_EQ(Script()->angleEvents.Count(), 0u);
    EXPECT_EQ(Script()->timedStatements[0].time, 4.0f);
    s_eye = {0, 700, -200};
    Receive(Msg(258).U8(1));
    EXPECT_FLOAT_EQ(Script()->time, 0.0f);
    EXPECT_EQ(Script()->angleEvents.Count(), 1u);
    EXPECT_NEAR(Script()->startAngle.heading, PI / 2, 1e-5);
    // The group-1 statement waits behind the group-0 one placed before it.
    Update(1.0f);
    EXPECT_EQ(Heard(), (std::vector<std::string>{"start 1"}));
    Update(3.0f);
    EXPECT_EQ(Heard(), (std::vector<std::string>{"caption Zero 1000", "caption One 1000"}));
}

// From 170 to -170 degrees the short way is 20 degrees across 180, not 340 back through 0. A
// statement's time is when its blend arrives, so halfway the heading is 180, at three quarters 170
// + 15 = 185, which is -175, and at one second -170.
TEST_F(CinePlay, HeadingBlendTurnsThroughTheShortWay) {
    Play("@0 CameraAngle 500 170 0 0\n@1000 CameraAngle 500 -170 0 1\n");
    Update(0.0f);
    const Frame mid = Update(0.5f);
    // Exactly at half a turn atan2 may return either sign, so the absolute value is compared.
    EXPECT_NEAR(std::fabs(Heading(mid)), PI, 1e-3);
    const Frame later = Update(0.25f);
    EXPECT_NEAR(Heading(later), -175 * DEGREE, 1e-3);
    const Frame end = Update(0.25f);
    EXPECT_NEAR(Heading(end), -170 * DEGREE, 1e-3);
    EXPECT_NEAR(Distance(end), 500, 0.01);
}

// The captured camera is 800 units from its target and the first statement jumps to 300. Halfway
// back the test asks just for a distance between the two, so it does not fix the shape of the
// blend; the arrival at 2 seconds must match the captured eye.
TEST_F(CinePlay, AngleCurrentBlendsBackToTheCapturedCamera) {
    s_eye = {0, -800, 0};
    s_target = {0, 0, 0};
    Play("@0 CameraAngle 300 0 30 0\n@2000 CameraAngleCurrent 9\n");
    const Frame start = Update(0.0f);
    EXPECT_NEAR(Distance(start), 300, 0.01);
    const Frame mid = Update(1.0f);
    EXPECT_GT(Distance(mid), 300);
    EXPECT_LT(Distance(mid), 800);
    const Frame back = Update(1.0f);
    EXPECT_NEAR(back.eye.x, 0, 0.05);
    EXPECT_NEAR(back.eye.y, -800, 0.05);
    EXPECT_NEAR(back.eye.z, 0, 0.05);
}

// An angle above 127 wraps in the signed byte: 200 is stored as 200 - 256 = -56. That value, like
// 20 and -100, must be replaced by the start value instead of reaching the projection.
TEST_F(CinePlay, FieldOfViewOutsideItsRangeShowsTheStartValue) {
    const struct {
        int degrees;
        float shown;
    } cases[] = {{60, 60 * DEGREE}, {200, CINE_START_FOV}, {20, CINE_START_FOV}, {-100, CINE_START_FOV}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.degrees);
        // The stream holds the angle as a signed byte.
        const int stored = c.degrees > 127 ? c.degrees - 256 : c.degrees;
        Play("FieldOfView " + std::to_string(stored) + " 0\n");
        EXPECT_NEAR(Update(0.1f).fov, c.shown, 1e-5);
        CinematicCliReset();
    }
}

// The count is the number of extra passes: Repeat 3 gives four "Again" captions in all. A pass
// lasts 2 seconds, so ten frames of one second outlast the 8 seconds needed. Repeat covers its own
// track, so "Once" on track 6 is heard a single time, and in the end no statement is left waiting.
TEST_F(CinePlay, RepeatPlaysItsTrackAgainUntilTheCountRunsOut) {
    Play("track 5\n@0 Caption \"Again\" 1\n@2000 Repeat 3\ntrack 6\n@500 Caption \"Once\" 1\n");
    for (int i = 0; i < 10; ++i)
        Update(1.0f);
    std::vector<std::string> expected = {"start 1", "caption Again 1000", "caption Once 1000"};
    for (int i = 0; i < 3; ++i)
        expected.push_back("caption Again 1000");
    EXPECT_EQ(Heard(), expected);
    EXPECT_EQ(Script()->timedStatements.Count(), 0u);
}

// The list is not sorted by time. A statement that is not yet due holds back those after it, so
// "Early", due at 0.5 seconds, waits for "Late" and both play at 2 seconds.
TEST_F(CinePlay, StatementsOfAGroupPlayInListOrder) {
    Play("@2000 Caption \"Late\" 1\n@500 Caption \"Early\" 1\n");
    Update(1.0f);
    EXPECT_EQ(Heard(), (std::vector<std::string>{"start 1"}));
    Update(1.0f);
    EXPECT_EQ(Heard(), (std::vector<std::string>{"caption Late 1000", "caption Early 1000"}));
}

TEST_F(CinePlay, UnresolvableTokensAreLogged) {
    // Position 3 is defined after the statement that uses it and still resolves, since definitions
    // are taken in while reading. The complaint at 200 milliseconds is therefore about token 9
    // alone.
    Play("@0 LookAtCharacter 5 0\n@100 LookAtPosition 7 0\n@200 LookAtPositionRelative 3 0 9\n"
         "PositionDefine 3 10 20 30\n");
    Update(0.0f);
    EXPECT_TRUE(Contains(Logged(), "Character token 5 unavailable for resolution"));
    Update(0.1f);
    EXPECT_TRUE(Contains(Logged(), "Position token 7 unavailable for resolution"));
    Update(0.1f);
    EXPECT_TRUE(Contains(Logged(), "Relative token 9 unavailable for resolution"));
}

// Heading 90 places the eye 400 units along y from the look-at point. As that point moves to
// (1000, 2000) the offset is kept, so the eye ends at y = 2000 + 400 = 2400.
TEST_F(CinePlay, LookAtPositionMovesTheCameraWithIt) {
    Play("PositionDefine 1 1000 2000 -300\n@0 CameraAngle 400 90 0 0\n@1000 LookAtPosition 1 1\n");
    Update(0.0f);
    // Bit 1 of the flags is set while the look-at point is still moving and clear once it has
    // arrived.
    EXPECT_TRUE(Update(0.5f).flags & 2);
    const Frame at = Update(0.5f);
    EXPECT_EQ(at.flags & 2, 0u);
    EXPECT_NEAR(at.lookAt.x, 1000, 0.01);
    EXPECT_NEAR(at.lookAt.y, 2000, 0.01);
    EXPECT_NEAR(at.eye.y, 2400, 0.01);
}

// The first line falls due before token 4 is bound and is dropped, not kept until the binding
// comes. The second is due after it and is shown with the bound name.
TEST_F(CinePlay, CharacterLinesNeedABoundToken) {
    Play("@0 CharacterSay 4 \"Hello\"\n@1000 CharacterSay 4 \"Again\"\n@2000 FadeOutColor 500 3\n");
    Update(0.5f);
    Bind(4, 77, CineAsmCodedLiteral(u"Ada"));
    Update(1.0f);
    Update(1.0f);
    const std::vector<std::string> heard = Heard();
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[0], "start 1");
    // The caption joins name and line in coded text, of which the listener keeps the printable
    // characters, so just its parts are checked.
    EXPECT_EQ(heard[1].rfind("caption ", 0), 0u);
    EXPECT_NE(heard[1].find("Ada"), std::string::npos);
    EXPECT_NE(heard[1].find("Again"), std::string::npos);
    EXPECT_EQ(heard[2], "fade-out 23288cff 4");
}

// --- Faults from the server, through the message path ---------------------------------------

class CineFault : public CineFixture {};

// Each of these four messages must log its own number and change nothing else: no script, no
// cinematic view, no UI message.
TEST_F(CineFault, MessagesThatNeedAScriptAreIgnoredWithoutOne) {
    Receive(Msg(258).U8(1));
    Receive(Msg(260).U32(4).U16(9).Text(u"x"));
    Receive(Msg(261));
    Receive(Msg(263));
    EXPECT_FALSE(CinematicCliIsRunning());
    EXPECT_FALSE(AvIsCinematic());
    EXPECT_TRUE(Heard().empty());
    const std::vector<std::string> logged = Logged();
    for (u32 id : {258u, 260u, 261u, 263u})
        EXPECT_TRUE(Contains(logged, "Cinematic message " + std::to_string(id) + " without a script"));
}

// Views are hidden by a counter. If the second start raised it again, the single end made by the
// reset would leave them hidden.
TEST_F(CineFault, ASecondStartIsIgnored) {
    Play("Hold 1\n");
    Receive(Msg(261));
    EXPECT_EQ(Heard(), (std::vector<std::string>{"start 1"}));
    CinematicCliReset();
    // One start, one end: the views' hide counter is back where it was.
    EXPECT_TRUE(ManagerViewsShown());
}

TEST_F(CineFault, SoundTypeVolumeIsClampedAndABadCategoryIgnored) {
    Play("@0 SoundTypeVolume 1 250 0\n@100 SoundTypeVolume 7 50 0\n");
    Update(0.0f);
    EXPECT_TRUE(Contains(Logged(), "Cinematic sound volume 250 clamped to 100"));
    // Checked before the bad category falls due, so the flag comes from the clamped volume: 250 is
    // applied as 100, not thrown away.
    EXPECT_TRUE(Script()->flags & CINE_FLAG_VOLUMES_CHANGED);
    Update(0.1f);
    EXPECT_TRUE(Contains(Logged(), "Cinematic sound category 7 out of range"));
}

// Just the distance of the second statement is refused; its heading of 90 degrees still takes
// effect. A distance of zero would put the eye on the look-at point and leave no direction to look
// in.
TEST_F(CineFault, ACameraDistanceOfZeroKeepsThePreviousDistance) {
    Play("@0 CameraAngle 450 0 0 0\n@1000 CameraAngle 0 90 0 0\n");
    EXPECT_NEAR(Distance(Update(0.0f)), 450, 0.01);
    const Frame f = Update(1.0f);
    EXPECT_NEAR(Distance(f), 450, 0.01);
    EXPECT_NEAR(Heading(f), PI / 2, 1e-4);
    EXPECT_TRUE(Contains(Logged(), "Cinematic Camera: mission=0"));
}

// The start must not depend on an answer from the UI. The eye has to be finite and at the default
// distance from its look-at point, even though nothing supplied a camera.
TEST_F(CineFault, AnUnansweredCameraQueryGivesTheDefaultCamera) {
    s_answer = false;
    Play("Hold 1\n");
    EXPECT_TRUE(Contains(Logged(), "Cinematic camera query not answered"));
    const Frame f = Update(0.1f);
    EXPECT_NEAR(Distance(f), CINE_DEFAULT_DISTANCE, 0.01);
    EXPECT_TRUE(std::isfinite(f.eye.x) && std::isfinite(f.eye.z));
}

// Both Repeats are on one track and due at time 0, so each queues the other again, and 255 times
// 255 is already 65025 passes. A single frame with no time step must still finish: the repeated
// count stops at its limit, the rest is dropped with a log line, and nothing stays queued.
TEST_F(CineFault, RepeatsThatMultiplyEachOtherStopAtTheirLimit) {
    Play("track 2\n@0 Repeat 255\n@0 Repeat 255\n@0 Caption \"Loop\" 1\n");
    Update(0.0f);
    EXPECT_EQ(Script()->repeated, CINE_REPEAT_MAX);
    EXPECT_TRUE(Contains(Logged(), "Cinematic Repeat beyond 16384 statements; dropped"));
    EXPECT_EQ(Script()->timedStatements.Count(), 0u);
}

TEST_F(CineFault, ScriptDataBeyondTheLimitDropsTheTransfer) {
    std::vector<u8> piece(CINE_SCRIPT_PIECE_BYTES, (u8)CINE_HOLD);
    for (u32 i = 0; i < CINE_SCRIPT_DATA_MAX / CINE_SCRIPT_PIECE_BYTES; ++i)
        Piece(piece.data(), (u32)piece.size());
    // Filling the buffer exactly to the limit is allowed and logs nothing; the next piece is the
    // one that goes over.
    EXPECT_EQ(CinematicCliGetContext()->scriptData.Count(), CINE_SCRIPT_DATA_MAX);
    EXPECT_TRUE(Logged().empty());
    Piece(piece.data(), (u32)piece.size());
    EXPECT_EQ(CinematicCliGetContext()->scriptData.Count(), 0u);
    EXPECT_TRUE(Contains(Logged(), "the transfer is dropped"));
    // After the overflow the transfer stays dropped. Later pieces must not collect either, or the
    // closing piece would build a script from the middle of the data.
    Piece(piece.data(), (u32)piece.size());
    EXPECT_EQ(CinematicCliGetContext()->scriptData.Count(), 0u);
    // The closing piece builds nothing; the next transfer is whole again.
    Piece(nullptr, 0);
    EXPECT_FALSE(CinematicCliIsRunning());
    Transfer(Assemble("Hold 1\n"));
    ASSERT_TRUE(Script());
    EXPECT_EQ(Script()->statements.Count(), 1u);
}

} // namespace cine_test
