// The values of a thread's operand stack: what each kind allows, that variables go to the store
// on every access, and their saved form.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "base/archive.h"
#include "base/stream.h"
#include "engine/value.h"
#include "thread_fixture.h"

namespace thread_test {
namespace {

using ValueTest = ThreadTest;

// Drives operand values through direct calls, through CreateValue, and through an archive in both
// directions, first singly and then as a whole ValueStack. The variables under test share the
// fixture's memory_, so a test can write through a value and look in the store, or the other way
// round. The archive tests compare with literal bytes, which pins the saved layout itself; a store
// and a load that agreed on a changed layout would still fail here.
constexpr int kOk = 0;

TEST_F(ValueTest, EachKindAllowsItsOwnAccesses) {
  struct Case {
    const char* name;
    int32_t type;
    int32_t area;
    int32_t reportedType;
    // Rows follow this order, but the checks below run the offset last, since it moves a variable
    // to another index.
    int getInt, getString, offset, setInt, setString;  // the error, or kOk
  };
  // A refused access to an immediate gives one error whatever the access, while a variable's error
  // depends on its own type. A bool immediate reports ValueInt because it becomes an integer
  // immediate.
  const Case cases[] = {
      {"int immediate", ValueInt, AreaImmediate, ValueInt, kOk, ErrConstantAccess,
       ErrConstantAccess, ErrConstantAccess, ErrConstantAccess},
      {"bool immediate", ValueBool, AreaImmediate, ValueInt, kOk, ErrConstantAccess,
       ErrConstantAccess, ErrConstantAccess, ErrConstantAccess},
      {"string immediate", ValueStr, AreaImmediate, ValueStr, ErrConstantAccess, kOk,
       ErrConstantAccess, ErrConstantAccess, ErrConstantAccess},
      {"int variable", ValueInt, AreaC, ValueInt, kOk, ErrNumberMemoryAccess, kOk, kOk,
       ErrNumberMemoryAccess},
      {"bool variable", ValueBool, AreaT, ValueBool, kOk, ErrNumberMemoryAccess, kOk, kOk,
       ErrNumberMemoryAccess},
      {"string variable", ValueStr, AreaG, ValueStr, ErrStringMemoryAccess, kOk, kOk,
       ErrStringMemoryAccess, kOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TValue> value = CreateValue(&memory_, c.type, c.area, 1);
    EXPECT_EQ(value->GetArea(), c.area);
    EXPECT_EQ(value->GetType(), c.reportedType);
    EXPECT_EQ(ErrorOf([&] { value->GetInt(); }), c.getInt);
    EXPECT_EQ(ErrorOf([&] { value->GetString(); }), c.getString);
    EXPECT_EQ(ErrorOf([&] { value->SetInt(1); }), c.setInt);
    EXPECT_EQ(ErrorOf([&] { value->SetString("x"); }), c.setString);
    // The value shifts in place and returns itself, so the caller's pointer stays good.
    EXPECT_EQ(ErrorOf([&] { EXPECT_EQ(value->OffsetIndex(1), value.get()); }), c.offset);
  }
  // The kinds are 0 to 2, so 3 and -1 are the nearest values outside, tried with a variable area
  // and with the immediate one.
  EXPECT_EQ(ErrorOf([&] { CreateValue(&memory_, 3, AreaG, 0); }), ErrMemoryAccess);
  EXPECT_EQ(ErrorOf([&] { CreateValue(&memory_, -1, AreaImmediate, 0); }), ErrMemoryAccess);
}

TEST_F(ValueTest, VariablesReadAndWriteTheStoreAtEveryAccess) {
  TIntVar number(&memory_, AreaG, 2);
  memory_.SetInt(AreaG, 2, 40);
  EXPECT_EQ(number.GetInt(), 40);
  memory_.SetInt(AreaG, 2, 41);
  EXPECT_EQ(number.GetInt(), 41);
  EXPECT_EQ(number.SetInt(-7), -7);
  EXPECT_EQ(memory_.GetInt(AreaG, 2), -7);
  // Offsets add up on the current index: 2 + 3 = 5 here, and the later -6 gives 5 - 6 = -1.
  number.OffsetIndex(3);
  EXPECT_EQ(number.GetIndex(), 5);
  EXPECT_EQ(number.SetInt(9), 9);
  EXPECT_EQ(memory_.GetInt(AreaG, 5), 9);
  number.OffsetIndex(-6);  // gi[-1] is "$RESULT"
  number.SetInt(77);
  EXPECT_EQ(system_.result, 77);

  TBoolVar flag(&memory_, AreaC, 3);
  // SetInt hands back its argument, -4, although the store keeps one bit and the next read gives
  // 1.
  EXPECT_EQ(flag.SetInt(-4), -4);
  EXPECT_TRUE(memory_.GetBool(AreaC, 3));
  EXPECT_EQ(flag.GetInt(), 1);
  EXPECT_EQ(flag.SetInt(0), 0);
  EXPECT_FALSE(memory_.GetBool(AreaC, 3));

  TStrVar text(&memory_, AreaT, 1);
  EXPECT_EQ(text.SetString("abc"), "abc");
  EXPECT_EQ(memory_.GetString(AreaT, 1), "abc");
  memory_.SetString(AreaT, 1, "def");
  EXPECT_EQ(text.GetString(), "def");

  // A system variable is evaluated at each read.
  TIntVar random(&memory_, AreaC, SysRandom);
  system_.draws = 0;
  random.GetInt();
  random.GetInt();
  // Two reads must cost two draws; a value kept from the first read would leave the count at 1.
  EXPECT_EQ(system_.draws, 2);
}

// The bytes are copied out because the stream and its buffer end with this function.
Bytes Written(TValue& value) {
  TMemoryStream stream;
  TArchive archive(&stream, true);
  value.Write(&archive);
  return Bytes(stream.GetBuffer(), stream.GetBuffer() + stream.GetSize());
}

// The by-value copy gives the stream a buffer that lives until the value is built. A loaded
// variable goes on using memory, which must therefore outlive the result.
std::unique_ptr<TValue> Read(gMemory& memory, Bytes bytes) {
  TMemoryStream stream(bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
  TArchive archive(&stream, false);
  return ReadValue(&memory, &archive);
}

TEST_F(ValueTest, SavedForms) {
  TIntValue number(300);
  TStrValue text("ab");
  TBoolVar flag(&memory_, AreaC, 5);
  TStrVar name(&memory_, AreaT, -200);
  // Type byte, area byte, then the number. A small number takes one byte; a larger one takes the
  // marker 0x80 and four bytes, lowest first: 300 = 0x12C gives 2C 01 00 00.
  const Bytes numberBytes = {0x00, 0x03, 0x80, 0x2C, 0x01, 0x00, 0x00};
  // A string immediate has a four-byte length, and its characters are not stored plain: 'a' (0x61)
  // becomes 0x63 and 'b' (0x62) becomes 0x65.
  const Bytes textBytes = {0x02, 0x03, 0x02, 0x00, 0x00, 0x00, 0x63, 0x65};
  const Bytes flagBytes = {0x01, 0x01, 0x05};
  const Bytes nameBytes = {0x02, 0x02, 0x80, 0x38, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(Written(number), numberBytes);
  EXPECT_EQ(Written(text), textBytes);
  EXPECT_EQ(Written(flag), flagBytes);
  EXPECT_EQ(Written(name), nameBytes);

  std::unique_ptr<TValue> value = Read(memory_, numberBytes);
  EXPECT_EQ(value->GetArea(), AreaImmediate);
  EXPECT_EQ(value->GetInt(), 300);
  value = Read(memory_, textBytes);
  EXPECT_EQ(value->GetString(), "ab");
  value = Read(memory_, flagBytes);
  EXPECT_EQ(value->GetType(), ValueBool);
  EXPECT_EQ(value->GetArea(), AreaC);
  // The cast is valid because a value whose area is not AreaImmediate is a TVarValue.
  EXPECT_EQ(static_cast<TVarValue*>(value.get())->GetIndex(), 5);
  value = Read(memory_, nameBytes);
  EXPECT_EQ(value->GetType(), ValueStr);
  EXPECT_EQ(static_cast<TVarValue*>(value.get())->GetIndex(), -200);
  // A BOOL immediate loads as an integer immediate.
  value = Read(memory_, {0x01, 0x03, 0x05});
  EXPECT_EQ(value->GetType(), ValueInt);
  EXPECT_EQ(value->GetInt(), 5);
}

TEST_F(ValueTest, DamagedValuesAreRefused) {
  for (uint8_t area : {4, 5, 0x80, 0xFF}) {
    SCOPED_TRACE(area);
    EXPECT_EQ(ErrorOf([&] { Read(memory_, {0x00, area, 0x01}); }), ErrExchangeCode);
  }
  // A bad type fails with the same error as in CreateValue, unlike a bad area.
  EXPECT_EQ(ErrorOf([&] { Read(memory_, {0x03, 0x00, 0x01}); }), ErrMemoryAccess);
  EXPECT_EQ(ErrorOf([&] { Read(memory_, {0xFF, 0x03, 0x01}); }), ErrMemoryAccess);
}

// The saved stack has the same two bytes before and after its body, which holds the capacity, the
// size and then the values.
Bytes StackBytes(std::initializer_list<uint8_t> body) {
  Bytes bytes = {0x56, 0x61};
  bytes.insert(bytes.end(), body);
  bytes.push_back(0x56);
  bytes.push_back(0x61);
  return bytes;
}

void LoadStack(ValueStack& stack, gMemory& memory, Bytes bytes) {
  TMemoryStream stream(bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
  TArchive archive(&stream, false);
  stack.Serialize(&archive, &memory);
}

TEST_F(ValueTest, StackLoadsTakeTheCapacityAsAHintOnly) {
  ValueStack stack;
  stack.Push(std::make_unique<TIntValue>(1));  // replaced by the load
  // Capacity 0x7fffffff, Size 2: the integer 9 and gi[4].
  LoadStack(stack, memory_,
            StackBytes({0x80, 0xFF, 0xFF, 0xFF, 0x7F, 0x02, 0x00, 0x03, 0x09, 0x00, 0x00, 0x04}));
  ASSERT_EQ(stack.GetSize(), 2u);
  // Reserving the stated capacity would ask for over two thousand million pointers, so the load
  // has to size itself by the two values present.
  EXPECT_LT(stack.GetCapacity(), 1000u);
  EXPECT_EQ(stack.At(0)->GetInt(), 9);
  // Writing after the load shows that the loaded variable is bound to the memory given to
  // Serialize.
  memory_.SetInt(AreaG, 4, 12);
  EXPECT_EQ(stack.At(1)->GetInt(), 12);

  // A size that is negative or more than the bytes left can hold.
  EXPECT_EQ(ErrorOf([&] { LoadStack(stack, memory_, StackBytes({0x00, 0xFF})); }),
            ErrExchangeCode);
  // The marker 0x80 introduces the size 0x10000000, with no value bytes behind it.
  EXPECT_EQ(ErrorOf([&] {
              LoadStack(stack, memory_, StackBytes({0x00, 0x80, 0x00, 0x00, 0x00, 0x10}));
            }),
            ErrExchangeCode);

  // Stored from the bottom up.
  ValueStack stored;
  stored.Push(std::make_unique<TIntValue>(9));
  stored.Push(std::make_unique<TIntVar>(&memory_, AreaG, 4));
  TMemoryStream stream;
  TArchive archive(&stream, true);
  stored.Serialize(&archive, &memory_);
  // The growth policy belongs to ValueStack, so the expected byte is taken from it; one byte is
  // enough while the capacity is small.
  const auto capacity = static_cast<uint8_t>(stored.GetCapacity());
  EXPECT_EQ(Bytes(stream.GetBuffer(), stream.GetBuffer() + stream.GetSize()),
            StackBytes({capacity, 0x02, 0x00, 0x03, 0x09, 0x00, 0x00, 0x04}));
}

}  // namespace
}  // namespace thread_test
